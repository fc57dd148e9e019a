/*
 * Implements the device that discards its work. CreateNullGfxDevice fills the capability record,
 * then allocates the device. The constructor resets state and points the back buffer at two
 * file-level default surfaces, which the active-surface queries fall back to. State objects are
 * four shared statics. Buffers and GPU programs are allocated and freed with the GfxDevice label,
 * and buffers are also reported to the base. SetRenderTargetsImpl only records the surfaces it is
 * given.
 */
#include "runtime/gfxdevice/GfxDeviceNull.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GenericDynamicVBO.h"
#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/NullBuffer.h"
#include "runtime/gfxdevice/NullGpuProgram.h"

#include <algorithm>

namespace
{
// One state object of each kind serves every description.
DeviceBlendState s_BlendState;
DeviceDepthState s_DepthState;
DeviceStencilState s_StencilState;
DeviceRasterState s_RasterState;

RenderSurfaceBase s_DefaultColorSurface;
RenderSurfaceBase s_DefaultDepthSurface;

void InitDefaultSurface(RenderSurfaceBase& surface, bool colorSurface)
{
    // The surface is reset to a default value, then made a back-buffer surface with no size and
    // one sample; every GfxDeviceNull constructor repeats this on the same two statics.
    surface = RenderSurfaceBase();
    surface.textureID = TextureID();
    surface.width = 0;
    surface.height = 0;
    surface.samples = 1;
    surface.dim = kTexDim2D;
    surface.colorSurface = colorSurface;
    surface.backBuffer = true;
}
} // namespace

GfxDevice* CreateNullGfxDevice()
{
    GetGraphicsCaps().InitNull();
    return PLX_NEW_ALIGNED(GfxDeviceNull, kMemGfxDevice, 32)(kMemGfxDevice);
}

RenderSurfaceBase& GfxDeviceNull::GetDefaultColorSurface()
{
    return s_DefaultColorSurface;
}

RenderSurfaceBase& GfxDeviceNull::GetDefaultDepthSurface()
{
    return s_DefaultDepthSurface;
}

GfxDeviceNull::GfxDeviceNull(MemLabelId label) : GfxThreadableDevice(label)
{
    InvalidateState();
    ResetFrameStats();
    m_ActiveColorCount = 1;
    SetRenderer(kGfxRendererNull);
    SetGlobalDepthBias(0.0f, 0.0f);
    SetStateDirty();
    SetMaxBufferedFrames(-1);
    InitDefaultSurface(s_DefaultColorSurface, true);
    InitDefaultSurface(s_DefaultDepthSurface, false);
    SetBackBufferSurfaces(&s_DefaultColorSurface, &s_DefaultDepthSurface);
    // Nothing renders stereo here: the state is tracked and no hook reaches a GPU.
    GetStereoSupport().InitSinglePassStereoSupport(&DefaultGfxDeviceImpl::Get(), this);
}

GfxDeviceNull::~GfxDeviceNull()
{
    // The geometry-job frame ends before the dynamic vertex buffer goes, so a pending chunk
    // is released into the buffer it came from; the default vertex buffers go while this
    // device can still delete buffers.
    OnDelete();
    CleanupSharedBuffers();
}

DeviceBlendState* GfxDeviceNull::CreateBlendState(const GfxBlendState&)
{
    // Every description maps to the same object, so two different blend descriptions give equal
    // pointers.
    return &s_BlendState;
}

DeviceDepthState* GfxDeviceNull::CreateDepthState(const GfxDepthState&)
{
    return &s_DepthState;
}

DeviceStencilState* GfxDeviceNull::CreateStencilState(const GfxStencilState&)
{
    return &s_StencilState;
}

DeviceRasterState* GfxDeviceNull::CreateRasterState(const GfxRasterState&)
{
    return &s_RasterState;
}

void GfxDeviceNull::SetUserBackfaceMode(bool enable)
{
    SetUserBackfaceModeInternal(enable);
    SetStateDirty();
}

GpuProgram* GfxDeviceNull::CreateGpuProgram(ShaderGpuProgramType, const dynamic_array<std::uint8_t>&,
                                            CreateGpuProgramOutput&)
{
    return PLX_NEW(NullGpuProgram, kMemGfxDevice)();
}

void GfxDeviceNull::DestroySubProgram(Quellform::SubProgram* subProgram)
{
    // Deletion goes to Quellform::g_DeleteSubProgram when that function pointer is set; otherwise
    // the sub-program is left alone.
    if (subProgram != nullptr && Quellform::g_DeleteSubProgram != nullptr)
        Quellform::g_DeleteSubProgram(subProgram);
}

void GfxDeviceNull::DestroyGpuProgram(const GpuProgram* program)
{
    // The const is cast away only to free the object CreateGpuProgram allocated with the same
    // label.
    plx_delete(const_cast<GpuProgram*>(program), kMemGfxDevice);
}

GfxBuffer* GfxDeviceNull::CreateBuffer(const GfxBufferDesc& desc, const void*, GfxUpdateBufferFlags)
{
    NullBuffer* buffer = PLX_NEW(NullBuffer, kMemGfxDevice)(desc);
    // OnCreateBuffer here and OnDeleteBuffer in DeleteBuffer keep the base's buffer bookkeeping
    // paired.
    OnCreateBuffer(buffer);
    return buffer;
}

void GfxDeviceNull::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    OnDeleteBuffer(buffer);
    plx_delete(buffer, kMemGfxDevice);
}

RenderSurfaceHandle GfxDeviceNull::GetActiveRenderColorSurface(int index) const
{
    // An index outside 0 to kMaxSupportedRenderTargets - 1, or an unset slot, yields the default
    // colour surface, so the handle never wraps null.
    RenderSurfaceBase* surface =
        index >= 0 && index < kMaxSupportedRenderTargets ? m_ActiveColorSurfaces[index] : nullptr;
    return RenderSurfaceHandle(surface != nullptr ? surface : &s_DefaultColorSurface);
}

RenderSurfaceHandle GfxDeviceNull::GetActiveRenderDepthSurface() const
{
    return RenderSurfaceHandle(m_ActiveDepthSurface != nullptr ? m_ActiveDepthSurface : &s_DefaultDepthSurface);
}

void GfxDeviceNull::BeginFrame()
{
    SetInsideFrame(true);
    SetStateDirty();
}

void GfxDeviceNull::EndFrame()
{
    SetInsideFrame(false);
    SetStateDirty();
}

DynamicVBO* GfxDeviceNull::CreateDynamicVBO()
{
    return PLX_NEW(GenericDynamicVBO, kMemGfxDevice)(*this, kGfxBufferModeDynamic, 0, 0);
}

void GfxDeviceNull::SetRenderTargetsImpl(const GfxRenderTargetSetup& setup)
{
    // A negative count becomes 0 and one above the limit becomes the limit. Slots past the count
    // are nulled, so surfaces from an earlier setup do not show through
    // GetActiveRenderColorSurface.
    m_ActiveColorCount = std::clamp(setup.colorCount, 0, kMaxSupportedRenderTargets);
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
        m_ActiveColorSurfaces[i] = i < m_ActiveColorCount ? setup.color[i] : nullptr;
    m_ActiveDepthSurface = setup.depth;
}
