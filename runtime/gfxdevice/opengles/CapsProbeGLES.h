#pragma once
// The capability probe of the OpenGL device: run once per ApiGLES::Init, with the new
// context current and the entry points loaded, before the translation tables are built. It
// settles the final level (it may lower the requested one), fills the shared capability
// record and its OpenGL part, and writes the driver's identity to the log. Every other part
// of the device decides from these fields which GL features it touches.

#include "runtime/containers/String.h"
#include "runtime/gfxdevice/opengles/GfxDeviceLevelGL.h"

#include <cstdint>

class ApiGLES;
struct GraphicsCaps;
struct GraphicsCapsGLES;

namespace gles
{
// Bits of the shader capability mask the probe adjusts.
inline constexpr std::uint32_t kShaderReqMRT4 = 0x10;
inline constexpr std::uint32_t kShaderReq2DArray = 0x400;
inline constexpr std::uint32_t kShaderReqInstancing = 0x800;
inline constexpr std::uint32_t kShaderReqGeometry = 0x1000;
inline constexpr std::uint32_t kShaderReqCubeArray = 0x2000;
inline constexpr std::uint32_t kShaderReqCompute = 0x4000;
inline constexpr std::uint32_t kShaderReqRandomWrite = 0x8000;
inline constexpr std::uint32_t kShaderReqTessellation = 0x30000;
inline constexpr std::uint32_t kShaderReqMRT8 = 0x200000;

// Probes the current context through api into caps; on return level is the final level.
void InitCaps(ApiGLES* api, GraphicsCaps* caps, GfxDeviceLevelGL& level);
// The 146 format-usage masks, from what InitCaps has set before (its last rule step).
void InitFormatUsage(ApiGLES* api, GraphicsCaps* caps);
bool IsOpenGLES2OnlyGPU(GfxDeviceLevelGL level, const core::string& renderer);

// What a version string says: the ES major number (0 for desktop), the driver's own text
// ("n/a" unless an ES string has a fourth word) and the version as scripts see it.
struct VersionStringInfo
{
    int esMajorVersion = 0;
    core::string driverVersion;
    core::string fixedVersion;
};
VersionStringInfo ParseVersionString(const char* version);
} // namespace gles

// The PCI ids of the main display's GPU, 0 each when the system has none.
void GetVideoCardIDs(int& vendorID, int& deviceID);

// The OpenGL part of the record last probed (null before any probe).
extern GraphicsCapsGLES* g_GraphicsCapsGLES;
