#pragma once
// What the system tells of its renderers and of the GPU behind the main display. Here one
// renderer serves every display: Mesa's, reported as not accelerated (its video memory is
// then never read). The GPU's PCI vendor and device ids come from the first DRM device's
// sysfs files; 0 when there is none. Any thread.

#include <cstdint>

struct CGLRendererInfoObj;
typedef CGLRendererInfoObj* CGLRendererInfo;

enum CGLRendererProperty : std::int32_t
{
    kCGLRPRendererID = 70,
    kCGLRPAccelerated = 73,
    kCGLRPVideoMemoryMegabytes = 131,
};

// 0 on success, with the list and its count; any other value is an error.
int CGLQueryRendererInfo(std::uint32_t displayMask, CGLRendererInfo* info, int* count);
// 0 on success; an index past the list or an unknown property is an error.
int CGLDescribeRenderer(CGLRendererInfo info, int index, CGLRendererProperty property, int* value);
void CGLDestroyRendererInfo(CGLRendererInfo info);

// The ids of the main display's GPU, 0 each when unknown. root is the sysfs root (tests).
void CGLGetVideoCardIDs(int& vendorID, int& deviceID, const char* root = "/sys/class/drm");
