/*
 * Defines the keys of the constant buffers the engine fills itself, and fills them once at
 * start-up. A callback registered at order 1 turns each buffer's name into its fast property index
 * and pairs that index with the byte size the engine writes. Because the keys are plain values,
 * the matching cleanup does nothing.
 */
#include "runtime/gfxdevice/GlobalConstantBufferKeys.h"

#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

CbKey StereoGlobalsConstantBuffer::kCbKey;
CbKey StereoGlobalsConstantBuffer::kInternalStereoCbKey;
CbKey StereoEyeIndexConstantBuffer::kCbKey;
CbKey StereoEyeIndexConstantBuffer::kInternalStereoCbKeys[2];
CbKey StereoEyeIndicesConstantBuffer::kCbKey;
CbKey StereoEyeIndicesConstantBuffer::kInternalStereoCbKey;
CbKey DrawCallInfoConstantBuffer::kCbKey;

namespace
{
CbKey MakeKey(const char* name, std::uint32_t size)
{
    return CbKey(Quellform::GetFastPropertyIndexByName(name), size);
}

// The keys need no teardown, but the registration still takes a cleanup function.
void NoCleanup(void*)
{
}
// After the property names (order 0), before any shader loads.
RegisterRuntimeInitializeAndCleanup s_GlobalCBKeysCallbacks(InitializeGlobalCBKeys, NoCleanup, 1);
} // namespace

void InitializeGlobalCBKeys(void*)
{
    // 1088 matches the size asserted for StereoGlobalsConstantBuffer, and the left-right variant
    // carries the same size.
    StereoGlobalsConstantBuffer::kCbKey = MakeKey("PlenxStereoGlobals", 1088);
    StereoGlobalsConstantBuffer::kInternalStereoCbKey = MakeKey("PlenxStereoGlobals_LeftRight", 1088);
    StereoEyeIndexConstantBuffer::kCbKey = MakeKey("PlenxStereoEyeIndex", 16);
    StereoEyeIndexConstantBuffer::kInternalStereoCbKeys[0] = MakeKey("PlenxEyeIndex_Left", 16);
    StereoEyeIndexConstantBuffer::kInternalStereoCbKeys[1] = MakeKey("PlenxEyeIndex_Right", 16);
    StereoEyeIndicesConstantBuffer::kCbKey = MakeKey("PlenxStereoEyeIndices", 32);
    StereoEyeIndicesConstantBuffer::kInternalStereoCbKey = MakeKey("PlenxStereoEyeIndices_LeftRight", 32);
    DrawCallInfoConstantBuffer::kCbKey = MakeKey("PlenxDrawCallInfo", 16);
}
