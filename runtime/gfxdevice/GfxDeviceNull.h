/*
 * Declares GfxDeviceNull, which overrides the device interface with bodies that do nothing or
 * return fixed values. Calls with real work are defined in GfxDeviceNull.cpp: state creation, GPU
 * programs, buffers, frames, backface mode, render-target tracking and the dynamic vertex buffer.
 * Queries answer with constants rather than with what was set, except the active render targets.
 */
#pragma once
// The device that draws nothing: created for the renderer "Null" (batch mode with
// "nographics", or when none of the build's graphics APIs can be used). Every GPU operation
// is accepted and discarded, so the whole player runs without graphics; the capability
// record gets fixed, modest values so that the rest of the engine takes its ordinary paths.
// Nothing fails: callers that write through BeginBufferWrite test for the null it returns.

#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"

// Fills the capability record with the null device's values, then makes the device (label
// GfxDevice, 32-byte aligned).
GfxDevice* CreateNullGfxDevice();

// Each instance uses the file-level default surfaces, so constructing a second instance
// re-initialises the surfaces a first one still points its back buffer at.
class GfxDeviceNull : public GfxThreadableDevice
{
public:
    explicit GfxDeviceNull(MemLabelId label);
    ~GfxDeviceNull() override;

    using GfxDevice::PresentFrame;

    void Clear(GfxClearFlags, const ColorRGBAf&, float, std::uint32_t) override {}
    void SetInvertProjectionMatrix(bool) override {}

    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    // Setting a state object records nothing, and the shared objects from the Create calls are
    // never read back.
    void SetBlendState(const DeviceBlendState*) override {}
    void SetRasterState(const DeviceRasterState*) override {}
    void SetDepthState(const DeviceDepthState*) override {}
    void SetStencilState(const DeviceStencilState*, int) override {}
    void SetSRGBWrite(bool) override {}
    // Always false, whatever SetSRGBWrite was given.
    bool GetSRGBWrite() override { return false; }
    void SetUserBackfaceMode(bool enable) override;
    void SetForceCullMode(CullMode) override {}
    void SetWireframe(bool) override {}
    bool GetWireframe() const override { return false; }

    void SetBackfaceMode(bool) override {}
    void SetViewport(const RectInt&) override {}
    // A fixed 1x1 rectangle at the origin regardless of SetViewport; GetScissorRect answers the
    // same, and IsScissorEnabled is always false.
    RectInt GetViewport() const override { return RectInt(0, 0, 1, 1); }
    void SetScissorRect(const RectInt&) override {}
    void DisableScissor() override {}
    bool IsScissorEnabled() const override { return false; }
    RectInt GetScissorRect() const override { return RectInt(0, 0, 1, 1); }

    void SetTextures(ShaderType, int, const GfxTextureParam*) override {}
    void SetTextureSamplingParams(TextureID, const GfxTextureSamplingParams&) override {}
    void SetShaderPropertiesCopied(const ShaderPropertySheet&) override {}

    GpuProgram* CreateGpuProgram(ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& source,
                                 CreateGpuProgramOutput& output) override;
    void SetShadersMainThread(const Quellform::SubPrograms&, const ShaderPropertySheet*,
                              const ShaderPropertySheet*) override
    {
    }
    // Always false, so no shader stage ever reports as bound.
    bool IsShaderActive(ShaderType) const override { return false; }
    void DestroySubProgram(Quellform::SubProgram* subProgram) override;
    void DestroyGpuProgram(const GpuProgram* program) override;

    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initData, GfxUpdateBufferFlags flags) override;
    void UpdateBuffer(GfxBuffer*, const void*, GfxUpdateBufferFlags) override {}
    // Always null: callers must check the pointer before writing, and EndBufferWrite then has
    // nothing to finish.
    void* BeginBufferWrite(GfxBuffer*, std::size_t, std::size_t) override { return nullptr; }
    void EndBufferWrite(GfxBuffer*, std::size_t) override {}
    void DeleteBuffer(GfxBuffer* buffer) override;

    void ResolveColorSurface(RenderSurfaceHandle, RenderSurfaceHandle) override {}
    void DiscardContents(RenderSurfaceHandle&) override {}
    RenderSurfaceHandle GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override;
    // The count last set by SetRenderTargetsImpl after clamping, and 1 before any setup.
    int GetActiveRenderTargetCount() const override { return m_ActiveColorCount; }
    // Only the base record is allocated per surface; creation below reports success without
    // platform storage.
    std::size_t RenderSurfaceStructMemorySize(bool) override { return sizeof(RenderSurfaceBase); }
    bool CreateColorRenderSurfacePlatform(RenderSurfaceBase*, RenderTextureFormat) override { return true; }
    bool CreateDepthRenderSurfacePlatform(RenderSurfaceBase*, DepthBufferFormat) override { return true; }
    void DestroyRenderSurfacePlatform(RenderSurfaceBase*) override {}

    void UploadTexture2D(TextureID, TextureDimension, const std::uint8_t*, int, int, int, GraphicsFormat, int,
                         TextureUploadFlags, TextureUsageMode) override
    {
    }
    void UploadTextureSubData2D(TextureID, const std::uint8_t*, int, int, int, int, int, int, GraphicsFormat) override {}
    void UploadTextureCube(TextureID, const std::uint8_t*, int, int, int, GraphicsFormat, int, TextureUploadFlags) override
    {
    }
    void UploadTexture3D(TextureID, const std::uint8_t*, int, int, int, int, GraphicsFormat, int,
                         TextureUploadFlags) override
    {
    }
    void DeleteTexture(TextureID) override {}

    PresentMode GetPresentMode() override { return kPresentBeforeUpdate; }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override {}
    void FinishRendering() override {}

    // The base's immediate-mode drawer is never fed.
    void ImmediateVertex(float, float, float) override {}
    void ImmediateNormal(float, float, float) override {}
    void ImmediateColor(float, float, float, float) override {}
    void ImmediateTexCoordAll(float, float, float) override {}
    void ImmediateTexCoord(int, float, float, float) override {}
    void ImmediateBegin(GfxPrimitiveType, ShaderChannelMask) override {}
    void ImmediateEnd() override {}

    // Both report success without touching the output buffer or image, so callers keep whatever it
    // held before.
    bool CaptureScreenshot(int, int, int, int, std::uint8_t*) override { return true; }
    bool ReadbackImage(ImageReference&, int, int, int, int, int, int) override { return true; }
    void GrabIntoRenderTexture(RenderSurfaceHandle, RenderSurfaceHandle, int, int, int, int) override {}
    void BeforeDrawCall() override {}

    DynamicVBO* CreateDynamicVBO() override;
    void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) override;

    // The surfaces that stand for the back buffer.
    static RenderSurfaceBase& GetDefaultColorSurface();
    // Both return the file-level statics that every instance shares and that each constructor
    // re-initialises.
    static RenderSurfaceBase& GetDefaultDepthSurface();

private:
    // Filled by SetRenderTargetsImpl up to m_ActiveColorCount; entries past it are null, which
    // GetActiveRenderColorSurface turns into the default colour surface.
    RenderSurfaceBase* m_ActiveColorSurfaces[kMaxSupportedRenderTargets] = {};
    // Null until a setup gives a depth surface; null reads back as the default depth surface.
    RenderSurfaceBase* m_ActiveDepthSurface = nullptr;
    int m_ActiveColorCount = 1;
};
