#pragma once
// The platform half of single-pass stereo: what a back end that renders both eyes in one pass
// does with the per-eye state that SinglePassStereoSupportExt keeps. The extension calls these
// hooks on the thread that drives its device; a back end that renders stereo implements them,
// every other device keeps the shared DefaultGfxDeviceImpl, whose hooks do nothing.
//
// Buffer indices: 0 the mono contents of "PlenxStereoGlobals", 1 the per-eye contents
// ("PlenxStereoGlobals_LeftRight"); offsets are byte offsets into StereoGlobalsConstantBuffer.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/RectT.h"
#include "runtime/math/Vector4f.h"

#include <cstddef>
#include <cstdint>

class GfxBuffer;
class VertexDeclaration;

class ISinglePassStereoImpl
{
public:
    virtual void SetViewportPlatform(const RectInt& rect) = 0;
    virtual void EnableScissorRectsPlatform() = 0;
    virtual void SetScissorRectPlatform(const RectInt& rect) = 0;
    // secondDraw: the eye switched between the two draws of one draw call.
    virtual void UpdateActiveConstantBuffersPlatform(MonoOrStereoscopicEye eye, bool secondDraw) = 0;
    virtual void InitStereoGlobalsBuffersPlatform(int index, int name, std::size_t size, const void* data) = 0;
    // data: the whole 1088 bytes of the buffer.
    virtual void SetStereoGlobalsBufferPlatform(int index, const void* data) = 0;
    virtual void SetStereoConstantPlatform(int index, unsigned offset, const Matrix4x4f& value) = 0;
    virtual void SetStereoConstantPlatform(int index, unsigned offset, const Vector4f& value) = 0;
    // backEndValue passes through unchanged from the back end's own draw. With doubleInstances
    // the back end draws twice each range's instance count (2 where a range asks for 0).
    virtual void DrawBufferRangesPlatform(GfxBuffer* indexBuffer, int indexStride, const VertexStreamSource* streams,
                                          int streamCount, const DrawBuffersRange* ranges, int rangeCount,
                                          VertexDeclaration* vertexDecl, ShaderChannelMask channels,
                                          std::size_t backEndValue, bool doubleInstances) = 0;

    // Non-zero: the eye index is the 32-byte "PlenxStereoEyeIndices" form, else the 16-byte
    // "PlenxStereoEyeIndex" form.
    std::uint8_t GetPlatformSettings() const { return m_PlatformSettings; }

protected:
    // Implementations are owned by their back end and never deleted through this interface.
    ~ISinglePassStereoImpl() = default;
    void SetPlatformSettings(std::uint8_t settings) { m_PlatformSettings = settings; }

private:
    std::uint8_t m_PlatformSettings = 0;
};

// The implementation of devices that do not render stereo: every hook does nothing, so the
// extension still tracks the state the engine sets and queries.
class DefaultGfxDeviceImpl : public ISinglePassStereoImpl
{
public:
    void SetViewportPlatform(const RectInt&) override {}
    void EnableScissorRectsPlatform() override {}
    void SetScissorRectPlatform(const RectInt&) override {}
    void UpdateActiveConstantBuffersPlatform(MonoOrStereoscopicEye, bool) override {}
    void InitStereoGlobalsBuffersPlatform(int, int, std::size_t, const void*) override {}
    void SetStereoGlobalsBufferPlatform(int, const void*) override {}
    void SetStereoConstantPlatform(int, unsigned, const Matrix4x4f&) override {}
    void SetStereoConstantPlatform(int, unsigned, const Vector4f&) override {}
    void DrawBufferRangesPlatform(GfxBuffer*, int, const VertexStreamSource*, int, const DrawBuffersRange*, int,
                                  VertexDeclaration*, ShaderChannelMask, std::size_t, bool) override
    {
    }

    // The one instance every such device shares (it has no state of its own).
    static DefaultGfxDeviceImpl& Get();
};
