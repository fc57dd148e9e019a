#pragma once
// The constant buffers the engine fills itself (stereo matrices and eye indices, per-draw
// information): compiled shaders are checked against these names and sizes, and back ends
// bind them without the material. Each key is the name's property id (low 32 bits) and the
// size in bytes the engine writes (high 32 bits). Computed at start-up (order 1), read-only
// afterwards.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector4f.h"

#include <cstddef>

// The contents of "PlenxStereoGlobals" as shaders read them: every entry is a pair (left,
// right) and matrices are column-major. kCbKey is the name shaders declare; the per-eye
// contents travel under kInternalStereoCbKey ("PlenxStereoGlobals_LeftRight").
struct StereoGlobalsConstantBuffer
{
    static CbKey kCbKey;
    static CbKey kInternalStereoCbKey;

    static constexpr unsigned kProjectionOffset = 0;
    static constexpr unsigned kViewOffset = 128;
    static constexpr unsigned kInvViewOffset = 256;
    static constexpr unsigned kViewProjectionOffset = 384;
    static constexpr unsigned kCameraProjectionOffset = 512;
    static constexpr unsigned kCameraInvProjectionOffset = 640;
    static constexpr unsigned kWorldToCameraOffset = 768;
    static constexpr unsigned kCameraToWorldOffset = 896;
    static constexpr unsigned kCameraPositionOffset = 1024;
    static constexpr unsigned kScreenScaleOffsetOffset = 1056;

    Matrix4x4f projection[2];          // as the device uses them (device projection)
    Matrix4x4f view[2];
    Matrix4x4f invView[2];
    Matrix4x4f viewProjection[2];      // device projection x view
    Matrix4x4f cameraProjection[2];
    Matrix4x4f cameraInvProjection[2];
    Matrix4x4f worldToCamera[2];
    Matrix4x4f cameraToWorld[2];
    Vector4f cameraPosition[2];        // world space, w = 1
    Vector4f screenScaleOffset[2];
};
static_assert(sizeof(StereoGlobalsConstantBuffer) == 1088, "shaders declare 1088 bytes");
static_assert(offsetof(StereoGlobalsConstantBuffer, cameraToWorld) == StereoGlobalsConstantBuffer::kCameraToWorldOffset);
static_assert(offsetof(StereoGlobalsConstantBuffer, cameraPosition) == StereoGlobalsConstantBuffer::kCameraPositionOffset);
static_assert(offsetof(StereoGlobalsConstantBuffer, screenScaleOffset) ==
              StereoGlobalsConstantBuffer::kScreenScaleOffsetOffset);

namespace StereoEyeIndexConstantBuffer
{
extern CbKey kCbKey;
extern CbKey kInternalStereoCbKeys[2];
} // namespace StereoEyeIndexConstantBuffer
namespace StereoEyeIndicesConstantBuffer
{
extern CbKey kCbKey;
extern CbKey kInternalStereoCbKey;
} // namespace StereoEyeIndicesConstantBuffer
namespace DrawCallInfoConstantBuffer
{
extern CbKey kCbKey;
} // namespace DrawCallInfoConstantBuffer

void InitializeGlobalCBKeys(void*);
