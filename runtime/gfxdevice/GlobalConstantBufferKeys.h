#pragma once
// The constant buffers the engine fills itself (stereo matrices and eye indices, per-draw
// information): compiled shaders are checked against these names and sizes, and back ends
// bind them without the material. Each key is the name's property id (low 32 bits) and the
// size in bytes the engine writes (high 32 bits). Computed at start-up (order 1), read-only
// afterwards.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

namespace StereoGlobalsConstantBuffer
{
extern CbKey kCbKey;
extern CbKey kInternalStereoCbKey;
} // namespace StereoGlobalsConstantBuffer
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
