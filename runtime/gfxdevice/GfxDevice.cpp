// The base device: construction, device control, fixed-function state, transforms and the
// device projection, stereo forwarding, statistics, plug-in markers and context data. The
// render-target, surface and render-pass bodies are in GfxDeviceRenderTargets.cpp, the
// buffer, id, job and skinning bodies in GfxDeviceResources.cpp.
#include "runtime/gfxdevice/GfxDevice.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/DrawImmediate.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxFencePoolHooks.h"
#include "runtime/gfxdevice/GfxPluginEventHook.h"
#include "runtime/gfxdevice/GfxTextureHooks.h"
#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/GpuProgram.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/jobs/JobSystem.h"
#include "runtime/logging/LogAssert.h"

#include <cstring>

GfxDevice::ResourcesCallbackArray GfxDevice::InitializeGfxDeviceResourcesCallbacks;
GfxDevice::ResourcesCallbackArray GfxDevice::CleanupGfxDeviceResourcesCallbacks;

namespace
{
// Shader property names for up to eight framebuffer inputs. The constructor turns them into
// property names once.
const char* const kFramebufferInputNames[8] = {
    "_PlenxFBInput0", "_PlenxFBInput1", "_PlenxFBInput2", "_PlenxFBInput3",
    "_PlenxFBInput4", "_PlenxFBInput5", "_PlenxFBInput6", "_PlenxFBInput7",
};
} // namespace

// ---- Construction -------------------------------------------------------------------

GfxDevice::GfxDevice(MemLabelId label)
    : m_MemoryLabel(label),
      m_GeometryJobs(label),
      m_GeometryJobIDGenerator(label),
      m_AsyncJobFences(label),
      m_RenderPassSubPasses(label),
      m_RenderPassAttachments(label)
{
    m_Stats.SetScreenParams(64, 64, 4, 4, 4);
    m_SavedStats.SetScreenParams(64, 64, 4, 4, 4);
    for (int i = 0; i < 8; ++i)
        m_FramebufferInputNames[i].Init(kFramebufferInputNames[i]);
    // All state resets live in OnCreate, which is shared with re-creation of the device.
    OnCreate();
}

GfxDevice::~GfxDevice()
{
    // Geometry jobs are ended first: the pending dynamic-buffer task is released through the
    // dynamic buffer, which DeleteDynamicVBO destroys next. Fence ids are freed only after no job
    // holds one.
    EndGeometryJobFrame();
    m_GeometryJobIDGenerator.DestroyAllIndices();
    DeleteDynamicVBO();
    CompleteAsyncJobFences();
    PLX_DELETE(m_Immediate, kMemGfxDevice);
}

void GfxDevice::OnCreate()
{
    m_Stats.ResetFrame();
    m_SavedStats.ResetFrame();
    m_Context.globalDepthBias = 0.0f;
    m_Context.globalSlopeDepthBias = 0.0f;
    m_StencilRefWhenSkipped = 0;
    m_TransformState = 0;
    m_BackBufferDepthFormat = kDepthFormatNone;
    m_Context.activeCubemapFace = -1;
    m_Context.activeMipLevel = 0;
    m_Context.activeDepthSlice = 0;
    m_Context.stereoActiveEye = kStereoscopicEyeLeft;
    m_Context.singlePassStereo = kSinglePassStereoNone;
    m_Context.insideFrame = false;
    m_Context.invertProjectionMatrix = false;
    m_Context.userBackfaceMode = false;
    m_Context.forceCullMode = kCullUnknown;
    m_Context.singlePassStereoEyeMask = kTargetEyeMaskBoth;
    m_Context.stateDirty = true;
    m_CurrentSubPass = -1;
    for (GfxBuffer*& buffer : m_DefaultVertexBuffers)
        buffer = nullptr;
    // Only the pointer is cleared here; OnDelete and the destructor delete the buffer itself.
    m_DynamicVBO.store(nullptr, std::memory_order_relaxed);
    m_DynamicBatching = DynamicBatchingState();
    // The immediate-mode helper is created once and kept across later OnCreate calls.
    if (m_Immediate == nullptr)
        m_Immediate = PLX_NEW(DrawImmediate, kMemGfxDevice)(*this);
    // The live-buffer list starts empty.
    m_BufferListHead = nullptr;
    m_Stereo.InitSinglePassStereoSupport(nullptr, this);
    m_Stereo.SetCopyMonoTransformsToStereo(false);
}

void GfxDevice::OnDelete()
{
    // Same order as the destructor: release the job chunk before the dynamic buffer goes.
    EndGeometryJobFrame();
    DeleteDynamicVBO();
}

// ---- Device control -----------------------------------------------------------------

void GfxDevice::InvalidateState()
{
    // Drops the user backface flip and any forced culling, and marks the state dirty so back ends
    // send all of it again.
    m_Context.userBackfaceMode = false;
    m_Context.forceCullMode = kCullUnknown;
    m_Context.stateDirty = true;
    if (m_Immediate != nullptr)
        m_Immediate->Invalidate();
}

void GfxDevice::BeforePluginRender()
{
    // A plug-in may change API state behind the device, so the state is invalidated both before
    // and after it renders.
    InvalidateState();
}

void GfxDevice::AfterPluginRender()
{
    InvalidateState();
}

void GfxDevice::SetActiveTier(GraphicsTier tier)
{
    GetGraphicsCaps().activeTier = tier;
}

void GfxDevice::SetMaxBufferedFrames(int count)
{
    m_MaxBufferedFrames = count;
}

int GfxDevice::GetNumGraphicsJobs(std::size_t)
{
    // One job per job-queue thread in legacy jobs mode, otherwise a single job. The size argument
    // is ignored.
    if (GetGfxThreadingMode() == kGfxThreadingModeLegacyJobs)
        return static_cast<int>(JobSystem::GetJobQueueThreadCount());
    return 1;
}

int GfxDevice::GetMinimumNodesPerGraphicsJob()
{
    return 128;
}

void GfxDevice::SetStencilRefWhenStencilWasSkipped(int stencilRef)
{
    m_StencilRefWhenSkipped = stencilRef;
}

void GfxDevice::SetShaderPropertiesShared(const ShaderPropertySheet& properties)
{
    // This base class has no shared path, so shared properties are copied.
    SetShaderPropertiesCopied(properties);
}

GpuProgram* GfxDevice::CreateGpuProgram(ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& source,
                                        CreateGpuProgramOutput& output)
{
    // The global-scope qualifier calls the free function rather than this member, which would
    // recurse.
    return ::CreateGpuProgram(type, source, output);
}

void GfxDevice::DestroyGpuProgram(const GpuProgram* program)
{
    delete program;
}

// ---- Transforms ---------------------------------------------------------------------

void GfxDevice::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_Context.worldMatrix = matrix;
    // The world-view product is recomputed lazily on its next read.
    m_Context.worldViewMatrixStale = true;
}

void GfxDevice::ResetTransformsToIdentity()
{
    Matrix4x4f identity;
    identity.SetIdentity();
    // The qualified calls bypass any override in a derived device. The projection set here goes
    // through the device adjustment, but the lines below overwrite the device projection with
    // plain identity.
    GfxDevice::SetWorldMatrix(identity);
    GfxDevice::SetProjectionMatrix(identity);
    BuiltinShaderParamValues& values = GetBuiltinParamValues();
    values.SetMatrixParam(kShaderMatView, identity);
    values.SetMatrixParam(kShaderMatInvView, identity);
    values.SetMatrixParam(kShaderMatProj, identity);
    values.SetMatrixParam(kShaderMatViewProj, identity);
    // Marks the built-in values as changed so their new contents are sent.
    values.SetChanged();
    // Recomputing the world-view cache leaves it current.
    (void)GetWorldViewMatrix();
}

void GfxDevice::SetWorldMatrixAndType(const Matrix4x4f& matrix, TransformType type)
{
    SetWorldMatrix(matrix);
    // An odd number of negative scales mirrors the winding order, so backface mode follows that
    // flag.
    SetBackfaceMode((type & kOddNegativeScaleTransform) != 0);
}

void GfxDevice::SetViewMatrix(const Matrix4x4f& matrix)
{
    BuiltinShaderParamValues& values = m_Context.builtinParamValues;
    m_Context.worldViewMatrixStale = true;
    values.SetChanged();
    values.SetMatrixParam(kShaderMatView, matrix);
    // The inverse view is kept in step with the view in the built-in values.
    InvertMatrix4x4_General3D(matrix.GetPtr(), values.GetWritableMatrixParam(kShaderMatInvView).GetPtr());
    // A new view resets the world matrix to identity.
    m_Context.worldMatrix.SetIdentity();
    // View-projection uses the device projection that is already set, so it stays current after a
    // view change.
    MultiplyMatrices4x4(&values.GetMatrixParam(kShaderMatProj), &matrix, &values.GetWritableMatrixParam(kShaderMatViewProj));
    // Bit 0 records a view change; SetProjectionMatrix sets bit 1.
    m_TransformState |= 1;
    if (m_Stereo.GetCopyMonoTransformsToStereo())
    {
        SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatView, matrix);
        SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, matrix);
    }
}

void GfxDevice::SetProjectionMatrix(const Matrix4x4f& requested)
{
    // A copy: the caller may pass the device projection itself.
    const Matrix4x4f matrix = requested;
    Matrix4x4f& deviceProjection = m_Context.builtinParamValues.GetWritableMatrixParam(kShaderMatProj);
    deviceProjection = matrix;
    // When a real device exists, its own adjustment decides the device projection.
    const GfxDevice* real = GetUncheckedRealGfxDevice();
    (real != nullptr ? real : this)
        ->CalculateDeviceProjectionMatrix(deviceProjection, GetGraphicsCaps().usesOpenGLTextureCoords,
                                          m_Context.invertProjectionMatrix);
    // The unadjusted matrix is kept for GetProjectionMatrix. The device projection above holds the
    // adjusted one.
    m_Context.projectionMatrix = matrix;
    m_TransformState |= 2;
    if (m_Stereo.GetCopyMonoTransformsToStereo())
    {
        SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatProj, matrix);
        SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatProj, matrix);
    }
}

void GfxDevice::UpdateViewProjectionMatrix()
{
    BuiltinShaderParamValues& values = m_Context.builtinParamValues;
    // The product is projection times view.
    MultiplyMatrices4x4(&values.GetMatrixParam(kShaderMatProj), &values.GetMatrixParam(kShaderMatView),
                        &values.GetWritableMatrixParam(kShaderMatViewProj));
}

const Matrix4x4f& GfxDevice::GetWorldViewMatrix() const
{
    if (m_Context.worldViewMatrixStale)
    {
        // The cache is part of the context block; refreshing it is not a change of state.
        GfxContextData& context = const_cast<GfxContextData&>(m_Context);
        MultiplyMatrices4x4(&context.builtinParamValues.GetMatrixParam(kShaderMatView), &context.worldMatrix,
                            &context.worldViewMatrix);
        context.worldViewMatrixStale = false;
    }
    return m_Context.worldViewMatrix;
}

const Matrix4x4f& GfxDevice::GetWorldMatrix() const
{
    return m_Context.worldMatrix;
}

const Matrix4x4f& GfxDevice::GetViewMatrix() const
{
    return m_Context.builtinParamValues.GetMatrixParam(kShaderMatView);
}

const Matrix4x4f& GfxDevice::GetProjectionMatrix() const
{
    return m_Context.projectionMatrix;
}

const Matrix4x4f& GfxDevice::GetDeviceProjectionMatrix() const
{
    return m_Context.builtinParamValues.GetMatrixParam(kShaderMatProj);
}

void GfxDevice::CalculateDeviceProjectionMatrix(Matrix4x4f& matrix, bool usesOpenGLTextureCoords, bool invertY) const
{
    const bool reversedZ = GetGraphicsCaps().usesReverseZ;
    if (usesOpenGLTextureCoords)
    {
        // With OpenGL texture coordinates, depth already spans -1..1, and reversed Z only negates
        // the depth row.
        if (reversedZ)
            for (int column = 0; column < 4; ++column)
                matrix.Get(2, column) = -matrix.Get(2, column);
        return;
    }
    if (invertY)
        for (int column = 0; column < 4; ++column)
            matrix.Get(1, column) = -matrix.Get(1, column);
    // Clip depth from -1..1 to 0..1, or to 1..0 with a reversed depth buffer.
    const float k = reversedZ ? -0.5f : 0.5f;
    // Each depth entry becomes k * depth row + 0.5 * w row. With k = 0.5, z/w of -1 maps to 0 and
    // 1 maps to 1. With k = -0.5, -1 maps to 1 and 1 maps to 0.
    for (int column = 0; column < 4; ++column)
        matrix.Get(2, column) = k * matrix.Get(2, column) + 0.5f * matrix.Get(3, column);
}

void GfxDevice::SetInvertProjectionMatrix(bool enable)
{
    // The entries below are negated in place, so applying the same setting twice would undo it;
    // hence the early return.
    if (m_Context.invertProjectionMatrix == enable)
        return;
    m_Context.invertProjectionMatrix = enable;
    m_Context.stateDirty = true;
    BuiltinShaderParamValues& values = m_Context.builtinParamValues;
    // The sign in the projection parameters tells shaders whether the projection is flipped.
    values.GetWritableVectorParam(kShaderVecProjectionParams).x = enable ? -1.0f : 1.0f;
    Matrix4x4f& deviceProjection = values.GetWritableMatrixParam(kShaderMatProj);
    deviceProjection.GetPtr()[5] = -deviceProjection.GetPtr()[5];
    deviceProjection.GetPtr()[13] = -deviceProjection.GetPtr()[13];
    m_TransformState |= 2;
    // View-projection is recomputed from the flipped device projection.
    UpdateViewProjectionMatrix();
}

RectInt GfxDevice::GetPlatformAdjustedViewport() const
{
    return GetViewport();
}

// ---- Stereo -------------------------------------------------------------------------

void GfxDevice::UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye)
{
    m_Stereo.UpdateStereoViewProjectionMatrix(eye, false);
}

void GfxDevice::SetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix)
{
    m_Stereo.SetupStereoMatrixParams(eye, param, matrix);
    m_Stereo.SetStereoMatrixCommon(eye, param, matrix);
}

void GfxDevice::GetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, Matrix4x4f& outMatrix)
{
    m_Stereo.GetStereoMatrix(eye, param, outMatrix);
}

void GfxDevice::SetStereoViewport(StereoscopicEye eye, const RectInt& rect)
{
    m_Stereo.SetStereoViewport(eye, rect, false);
}

void GfxDevice::SetStereoScissorRects(const RectInt* rects)
{
    m_Stereo.SetStereoScissorRects(rects);
}

void GfxDevice::SetSinglePassStereoEyeMask(TargetEyeMask mask)
{
    m_Context.singlePassStereoEyeMask = mask;
    m_Context.stateDirty = true;
}

void GfxDevice::SaveStereoConstants()
{
    m_Stereo.SaveStereoConstants();
}

void GfxDevice::RestoreStereoConstants()
{
    m_Stereo.RestoreStereoConstants();
}

void GfxDevice::SetSinglePassStereo(SinglePassStereo mode)
{
    if (mode != m_Context.singlePassStereo)
        m_Stereo.SetSinglePassStereo(mode);
}

void GfxDevice::SetStereoActiveEye(StereoscopicEye eye)
{
    m_Context.builtinParamValues.GetWritableVectorParam(kShaderVecStereoEyeIndex).x =
        eye == kStereoscopicEyeLeft ? 0.0f : 1.0f;
    m_Context.stereoActiveEye = eye;
    m_Context.stateDirty = true;
}

bool GfxDevice::ShouldIssueDrawCall(MonoOrStereoscopicEye eye, TargetEyeMask mask, int swapEyes) const
{
    // Only side-by-side single-pass stereo filters draws by eye.
    if (m_Context.singlePassStereo != kSinglePassStereoSideBySide)
        return true;
    int needed = eye == kMonoOrStereoscopicEyeLeft ? kTargetEyeMaskLeft : kTargetEyeMaskRight;
    // Example: side-by-side, left eye, mask right only: with swapEyes the needed eye becomes
    // right, so the draw is issued; without it, it is not.
    if (swapEyes != 0)
        needed = needed == kTargetEyeMaskLeft ? kTargetEyeMaskRight : kTargetEyeMaskLeft;
    return (mask & needed) != 0;
}

void GfxDevice::SendVRDeviceEvent(std::uint32_t eventID, std::uint32_t data)
{
    if (IVRDevice* vr = GetIVRDevice())
        vr->SendVRDeviceEvent(eventID, data);
}

void GfxDevice::SendVRDeviceEvent(std::uint32_t eventID, float data)
{
    std::uint32_t bits;
    // The float's bit pattern is sent unchanged as an integer.
    std::memcpy(&bits, &data, sizeof(bits));
    SendVRDeviceEvent(eventID, bits);
}

bool GfxDevice::IsViewportFullscreen() const
{
    // With stereo rendering on, the VR device decides.
    if (const IVRDevice* vr = GetIVRDevice())
        if (vr->GetStereoRenderingEnabled())
            return vr->IsViewportFullscreen();
    const RectInt viewport = GetViewport();
    const RenderSurfaceHandle color = GetActiveRenderColorSurface(0);
    // With no valid colour surface bound, the viewport never counts as full screen.
    if (!color.IsValid())
        return false;
    const int mip = m_Context.activeMipLevel;
    // Mip sizes are the surface size shifted by the mip level and clamped to at least 1. For
    // example, a width of 1920 at mip 11 shifts to 0 and becomes 1.
    int width = color.object->width >> mip;
    int height = color.object->height >> mip;
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    return viewport.x == 0 && viewport.y == 0 && viewport.width == width && viewport.height == height;
}

// ---- Frame control ------------------------------------------------------------------

void GfxDevice::PresentFrame(ShaderChannelMask)
{
    // The channel mask is ignored.
    PresentFrame();
}

void GfxDevice::SwapDynamicVBOBuffers(std::uint32_t frameNumber)
{
    GetDynamicVBO().SwapBuffers(frameNumber);
}

void GfxDevice::EndGraphicsJobsLate()
{
    // Acts on the global device, not on this object.
    GfxDevice& device = GetGfxDevice();
    // When jobs sync at the end of the frame, this late step is skipped.
    if (device.ShouldJobsSyncAtEndOfFrame())
        return;
    // Async jobs end before the swap, because after a swap the dynamic buffers are reused from the
    // start.
    device.EndAsyncJobFrame();
    device.SwapDynamicVBOBuffers(DynamicVBO::NextFrame());
    // Completed fences are cleared only when the fence pool has installed its hook.
    if (void (*clearCompletedFences)() = GetGfxFencePoolHooks().clearCompletedFences)
        clearCompletedFences();
}

// ---- Immediate mode -----------------------------------------------------------------

void GfxDevice::ImmediateVertex(float x, float y, float z)
{
    m_Immediate->Vertex(x, y, z);
}

void GfxDevice::ImmediateNormal(float x, float y, float z)
{
    m_Immediate->Normal(x, y, z);
}

void GfxDevice::ImmediateColor(float r, float g, float b, float a)
{
    m_Immediate->Color(r, g, b, a);
}

void GfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
    m_Immediate->TexCoordAll(x, y, z);
}

void GfxDevice::ImmediateTexCoord(int unit, float x, float y, float z)
{
    m_Immediate->TexCoord(unit, x, y, z);
}

void GfxDevice::ImmediateBegin(GfxPrimitiveType type, ShaderChannelMask channels)
{
    m_Immediate->Begin(type, channels, 0);
}

void GfxDevice::ImmediateEnd()
{
    m_Immediate->End();
}

// ---- Statistics ---------------------------------------------------------------------

void GfxDevice::ResetFrameStats()
{
    m_Stats.ResetFrame();
}

void GfxDevice::BeginFrameStats()
{
    m_Stats.BeginFrameStats();
}

void GfxDevice::EndFrameStats()
{
    // Ends the frame's statistics through the client-frame call.
    m_Stats.EndClientFrameStats();
}

void GfxDevice::SaveDrawStats()
{
    // Saving copies the live draw statistics into the saved set; restoring copies them back.
    m_SavedStats.CopyAllDrawStats(m_Stats);
}

void GfxDevice::RestoreDrawStats()
{
    m_Stats.CopyAllDrawStats(m_SavedStats);
}

void GfxDevice::SetGlobalDepthBias(float bias, float slopeBias)
{
    m_Context.globalDepthBias = bias;
    m_Context.globalSlopeDepthBias = slopeBias;
    // Depth bias is render state, so back ends must send it again.
    m_Context.stateDirty = true;
}

void GfxDevice::GetGlobalDepthBias(float& outBias, float& outSlopeBias) const
{
    outBias = m_Context.globalDepthBias;
    outSlopeBias = m_Context.globalSlopeDepthBias;
}

void GfxDevice::AddSetPassStat()
{
    ++m_Stats.GetDrawStats().setPassCalls;
}

// ---- Plug-in events -----------------------------------------------------------------

void GfxDevice::InsertCustomMarkerCallbackAndData(GfxCustomMarkerDataCallback* callback, int eventID, void* data,
                                                  std::size_t)
{
    // The size argument is ignored. The callback runs at once with the event id and data, and
    // state is not invalidated around it.
    if (callback != nullptr)
        callback(eventID, data);
}

void GfxDevice::InsertCustomBlitCallbackAndData(GfxCustomMarkerDataCallback* callback,
                                                PlenxRenderingExtCustomBlitParams& params)
{
    // The blit parameters are passed as the marker's data.
    InsertCustomMarkerCallbackAndData(callback, 6, &params, 0);
}

void GfxDevice::InsertCustomMarker(int eventID)
{
    // Nothing happens unless a plug-in render marker is installed.
    if (GfxPluginRenderMarkerFunc marker = GetGfxPluginRenderMarker())
        marker(eventID);
}

void GfxDevice::InsertCustomMarkerCallback(GfxCustomMarkerCallback* callback, int eventID)
{
    // Unlike the data variant, this one brackets the callback with state invalidation.
    BeforePluginRender();
    if (callback != nullptr)
        callback(eventID);
    AfterPluginRender();
}

// ---- Context data -------------------------------------------------------------------

void GfxDevice::StoreContextData(GfxContextData* outData) const
{
    *outData = m_Context;
}

void GfxDevice::ApplyContextData(GfxContextData* data)
{
    m_Context = *data;
}

void GfxDevice::CopyContextDataFrom(const GfxDevice* other)
{
    // Goes through the other device's store and this device's apply rather than assigning the
    // block directly. The block lives in temporary memory only for the copy.
    GfxContextData* data = PLX_NEW(GfxContextData, kMemTempAlloc)();
    other->StoreContextData(data);
    ApplyContextData(data);
    PLX_DELETE(data, kMemTempAlloc);
}

// ---- Shared helpers -----------------------------------------------------------------

void GfxDevice::CommonReloadResources(std::uint32_t flags)
{
    const GfxTextureHooks& textures = GetGfxTextureHooks();
    // Flag 4 reloads all textures, flag 2 reports that shaders cannot be reloaded, and flag 1
    // releases all render textures. Each texture action needs its hook, and textures are reloaded
    // before render textures are released.
    if ((flags & 4) && textures.reloadAllTextures != nullptr)
        textures.reloadAllTextures();
    if (flags & 2)
        ErrorString("Cannot reload shaders on this platform");
    if ((flags & 1) && textures.releaseAllRenderTextures != nullptr)
        textures.releaseAllRenderTextures();
}
