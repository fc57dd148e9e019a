#pragma once
// The one abstract graphics device of the engine. Every draw, state change, buffer, texture,
// render target, compute dispatch and frame boundary goes through it, and callers never know
// which kind of device they hold: a back end (OpenGL core, Metal, or the null device, all
// derived from GfxThreadableDevice) or the render-thread client that records each call and
// replays it on a back end.
//
// The virtual operations come from one list (GfxDeviceOperations.h) in the order of the
// virtual table; the base gives each its default behaviour there. The base also keeps the
// state every back end shares: the transform state inside the built-in shader values, the
// render-target sub-resource, stereo and depth-bias state, frame statistics, default and
// dynamic vertex buffers, the list of live buffers, geometry-job and asynchronous-job state
// and the state of an emulated render pass.
//
// A device is used by one thread at a time (the main thread in the direct mode, the render
// thread behind a client, a graphics job for a pooled client). Only the lazy creation of the
// dynamic vertex buffer is guarded. Misuse of the interface (a depth surface as a colour
// target, render-pass calls out of order, mismatched attachments) is logged as an error and
// the call does nothing else.

#include "runtime/containers/DynamicArray.h"
#include "runtime/core/callbacks/CallbackArray.h"
#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/GeometryJobData.h"
#include "runtime/gfxdevice/GeometryJobTasks.h"
#include "runtime/gfxdevice/GfxContextData.h"
#include "runtime/gfxdevice/GfxDeviceStates.h"
#include "runtime/gfxdevice/GfxDeviceStats.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/DynamicVBO.h"
#include "runtime/gfxdevice/ObjectHandle.h"
#include "runtime/gfxdevice/RenderPassSetup.h"
#include "runtime/gfxdevice/RenderThreadServicesStandIn.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/gfxdevice/SharedMeshDataBase.h"
#include "runtime/gfxdevice/SinglePassStereoSupportExt.h"
#include "runtime/gfxdevice/SkinMeshInfo.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"
#include "runtime/jobs/JobFence.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/RectT.h"
#include "runtime/threads/Mutex.h"
#include "runtime/utilities/UniqueIDGenerator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class DrawImmediate;
class GfxBuffer;
class ImageReference;
class JobBatchDispatcher;
class Object;
class RenderSurfaceBase;
struct AsyncFence;
struct GPUFenceInternals;
struct SharedTextureData;
struct GfxTextureSamplingParams;
struct VertexBufferData;
struct ComputeSkinPoseBuffer;
struct GfxDisplayList;
struct GfxRenderTargetSetup;
struct GfxTimerQuery;
struct GPUSkinPoseBuffer;
struct PlenxRenderingExtCustomBlitParams;
struct PlenxRenderingExtTextureUpdateParams;
struct ScalableBufferFrameData;
namespace profiling
{
struct Marker;
}

typedef void GfxCustomMarkerDataCallback(int eventID, void* data);
typedef void GfxCustomMarkerCallback(int eventID);
typedef void GfxAsyncJobFunc(GfxDeviceAsyncCommand* command);
typedef dynamic_array<ComputeShaderCB, 8> ComputeShaderCBArray;
typedef dynamic_array<ComputeShaderParam, 4> ComputeShaderParamArray;

class GfxDevice
{
public:
    enum GfxProfileControl : std::int32_t
    {
        kGfxProfileDisableSampling = 0,
        kGfxProfileEnableSampling = 1,
        kGfxProfileClearStats = 2,
        kGfxProfileBeginFrame = 3,
        kGfxProfileEndFrame = 4,
    };

    // Per subpass, the actions the render-pass emulation applied.
    struct SubPassActions
    {
        std::uint8_t colorLoadActions[kMaxSupportedRenderTargets] = {};
        std::uint8_t colorStoreActions[kMaxSupportedRenderTargets] = {};
        std::uint8_t depthLoadAction = kGfxRTLoadActionLoad;
        std::uint8_t depthStoreAction = kGfxRTStoreActionStore;
    };

    typedef CallbackArrayBase<void (*)(), void (*)(void*)> ResourcesCallbackArray;
    // Callbacks of renderer classes, text rendering, the VR module and the video decoder for
    // making and dropping their device resources; this player never invokes them.
    static ResourcesCallbackArray InitializeGfxDeviceResourcesCallbacks;
    static ResourcesCallbackArray CleanupGfxDeviceResourcesCallbacks;

    // The device's containers allocate under the label.
    explicit GfxDevice(MemLabelId label);
    virtual ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // ---- The virtual operations --------------------------------------------------------
#define GFX_BASE_PURE = 0;
#define GFX_BASE_NOTHING {}
#define GFX_BASE_RETURNS(value) { return value; }
#define GFX_BASE_BODY ;
#define GFX_DEVICE_OPERATION(Return, Name, Parameters, Arguments, Qualifier, Base) \
    virtual Return Name Parameters Qualifier GFX_BASE_##Base
#include "runtime/gfxdevice/GfxDeviceOperations.h"
#undef GFX_BASE_PURE
#undef GFX_BASE_NOTHING
#undef GFX_BASE_RETURNS
#undef GFX_BASE_BODY

    // ---- Render targets and passes -------------------------------------------------------
    // Refuses a depth surface among the colours and a colour surface as the depth (logged);
    // otherwise remembers the sub-resource and hands the setup to SetRenderTargetsImpl.
    void SetRenderTargets(const GfxRenderTargetSetup& setup);
    // Checks the setup (logged, nothing done on the first failure), keeps it and starts
    // subpass 0 through BeginRenderPassImpl.
    void BeginRenderPass(const RenderPassSetup& setup);
    void NextSubPass();
    void EndRenderPass();
    int GetCurrentSubPassIndex() const { return m_CurrentSubPass; }
    const SubPassActions& GetSubPassActions(int subPass) const { return m_SubPassActions[static_cast<std::size_t>(subPass)]; }

    // ---- Buffers ---------------------------------------------------------------------------
    // Created on first use through CreateDynamicVBO; may be reached from job threads.
    DynamicVBO& GetDynamicVBO();
    // Null until first use; never creates it.
    DynamicVBO* GetDynamicVBOPtr() const;
    void DeleteDynamicVBO();
    // One vertex of each default type (back ends call it after creation).
    void CreateDefaultVertexBuffers();
    static std::uint32_t CalculateDefaultVertexBufferStride(GfxDefaultVertexBufferType type);
    GfxBuffer* CreateDefaultVertexBuffer(GfxDefaultVertexBufferType type, std::size_t vertexCount);
    // Destroys the immediate-mode drawer and deletes the default vertex buffers.
    void CleanupSharedBuffers();
    // Every buffer made through the device links itself in; DeleteBuffer unlinks it first.
    void OnCreateBuffer(GfxBuffer* buffer);
    void OnDeleteBuffer(GfxBuffer* buffer);
    // Live buffers whose internal-use mark is 0, and the sum of their sizes.
    std::size_t GetTotalBufferCount() const;
    std::uint64_t GetTotalBufferBytes() const;
    // Draws with the index buffer's stride (2 without one).
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int vertexStreamCount,
                     const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl,
                     ShaderChannelMask channels);

    // ---- Render surfaces -------------------------------------------------------------------
    RenderSurfaceBase* CloneRenderSurface(const RenderSurfaceBase* source);
    RenderSurfaceBase* AliasRenderSurface(TextureID textureID, const RenderSurfaceBase* source);
    static void FlipRectForSurface(const RenderSurfaceBase* surface, RectInt& rect);
    static void FlipRectForHeight(int height, RectInt& rect);

    // ---- Fences and asynchronous work ----------------------------------------------------
    bool HasGPUFencePassed(void* fence);
    void ReleaseGPUFence(void* fence);
    // Schedules the job after dependsOn through the dispatcher and keeps its fence until the
    // end of the frame's async jobs; returns the new fence.
    JobFence ScheduleAsyncJob(GfxAsyncJobFunc* function, GfxDeviceAsyncCommand* command, const JobFence& dependsOn,
                              JobBatchDispatcher& dispatcher);
    std::size_t GetPendingAsyncJobCount() const { return m_AsyncJobFences.size(); }

    // ---- Stereo and VR ---------------------------------------------------------------------
    void SetStereoActiveEye(StereoscopicEye eye);
    StereoscopicEye GetStereoActiveEye() const { return static_cast<StereoscopicEye>(m_Context.stereoActiveEye); }
    RectInt GetStereoViewport(StereoscopicEye eye) const { return m_Stereo.GetStereoViewport(eye); }
    TargetEyeMask GetSinglePassStereoEyeMask() const { return m_Context.singlePassStereoEyeMask; }
    SinglePassStereo GetSinglePassStereoMode() const { return m_Context.singlePassStereo; }
    // The stereo support's own mode switch.
    void SetSinglePassStereoModeInternal(SinglePassStereo mode)
    {
        m_Context.singlePassStereo = mode;
        m_Context.stateDirty = true;
    }
    void SetCopyMonoTransformsToStereo(bool copy) { m_Stereo.SetCopyMonoTransformsToStereo(copy); }
    bool GetCopyMonoTransformsToStereo() const { return m_Stereo.GetCopyMonoTransformsToStereo(); }
    bool ShouldIssueDrawCall(MonoOrStereoscopicEye eye, TargetEyeMask mask, int swapEyes) const;
    // The float's bits are the event's data.
    void SendVRDeviceEvent(std::uint32_t eventID, float data);
    bool IsViewportFullscreen() const;
    SinglePassStereoSupportExt& GetStereoSupport() { return m_Stereo; }
    const SinglePassStereoSupportExt& GetStereoSupport() const { return m_Stereo; }

    // ---- Shared helpers --------------------------------------------------------------------
    static std::uint32_t GetMaxStaticBatchIndices() { return 0x60000; }
    // Bit 4 reloads all textures, bit 2 reports that shaders cannot be reloaded here, bit 1
    // releases all render textures.
    static void CommonReloadResources(std::uint32_t flags);
    // The player-loop step PreLateUpdate EndGraphicsJobsLate, on the calling thread's device.
    static void EndGraphicsJobsLate();

    // ---- Base state ------------------------------------------------------------------------
    MemLabelId GetMemoryLabel() const { return m_MemoryLabel; }
    GfxDeviceRenderer GetRenderer() const { return m_Renderer; }
    int GetMaxBufferedFrames() const { return m_MaxBufferedFrames; }
    DepthBufferFormat GetBackBufferDepthFormat() const { return m_BackBufferDepthFormat; }
    bool IsInsideFrame() const { return m_Context.insideFrame; }
    bool IsStateDirty() const { return m_Context.stateDirty; }
    void ClearStateDirty() { m_Context.stateDirty = false; }
    bool GetInvertProjectionMatrix() const { return m_Context.invertProjectionMatrix; }
    bool GetUserBackfaceMode() const { return m_Context.userBackfaceMode; }
    CullMode GetForceCullMode() const { return m_Context.forceCullMode; }
    int GetStencilRefWhenStencilWasSkipped() const { return m_StencilRefWhenSkipped; }
    // Bit 0: the view changed, bit 1: the projection changed.
    std::uint32_t GetTransformState() const { return m_TransformState; }
    void ClearTransformState() { m_TransformState = 0; }
    int GetActiveCubemapFace() const { return m_Context.activeCubemapFace; }
    int GetActiveMipLevel() const { return m_Context.activeMipLevel; }
    int GetActiveDepthSlice() const { return m_Context.activeDepthSlice; }
    const BuiltinShaderParamValues& GetBuiltinParamValues() const { return m_Context.builtinParamValues; }
    BuiltinShaderParamValues& GetBuiltinParamValues() { return m_Context.builtinParamValues; }
    GfxDeviceStats& GetFrameStats() { return m_Stats; }
    const GfxDeviceStats& GetFrameStats() const { return m_Stats; }
    const GfxDeviceStats& GetSavedFrameStats() const { return m_SavedStats; }
    GeometryJobTasks& GetGeometryJobTasks() { return m_GeometryJobs; }
    UniqueIDGenerator& GetGeometryJobIDGenerator() { return m_GeometryJobIDGenerator; }
    DrawImmediate* GetImmediateDrawer() const { return m_Immediate; }
    GfxBuffer* GetDefaultVertexBufferObject(GfxDefaultVertexBufferType type) const { return m_DefaultVertexBuffers[type]; }
    // Set while the device records a display list (BeginRecording to EndRecording).
    bool IsRecordingDisplayList() const { return m_RecordingDisplayList; }
    // The back end takes shader passes through SetShadersThreadable with values prepared by
    // its caller (GraphicsHelperStandIn.h), not through SetShadersMainThread.
    bool TakesThreadableShaders() const { return m_ThreadableShaders; }

protected:
    // Zeroes the statistics and the per-frame state and makes the immediate-mode drawer; the
    // constructor calls it.
    void OnCreate();
    // Ends the geometry-job frame and deletes the dynamic vertex buffer. A back end's
    // destructor calls it (and CleanupSharedBuffers), while the back end's own buffer
    // operations can still answer: the base destructor cannot reach them.
    void OnDelete();
    // World, view, inverse view, projection, device projection and view-projection all the
    // identity, the world-view cache current and the built-in values marked changed. The
    // client starts (and invalidates) this way and the back end it drives starts the same,
    // so that both hold the same built-in matrices before the first camera sets them.
    void ResetTransformsToIdentity();

    void SetRenderer(GfxDeviceRenderer renderer) { m_Renderer = renderer; }
    void SetBackBufferDepthFormat(DepthBufferFormat format) { m_BackBufferDepthFormat = format; }
    void SetTakesThreadableShaders(bool threadable) { m_ThreadableShaders = threadable; }
    void SetInsideFrame(bool inside) { m_Context.insideFrame = inside; }
    void SetStateDirty() { m_Context.stateDirty = true; }
    void SetUserBackfaceModeInternal(bool enable) { m_Context.userBackfaceMode = enable; }
    void SetForceCullModeInternal(CullMode mode) { m_Context.forceCullMode = mode; }
    // A device that makes its default vertex buffers itself (the render-thread client wraps
    // the back end's).
    void SetDefaultVertexBufferObject(GfxDefaultVertexBufferType type, GfxBuffer* buffer)
    {
        m_DefaultVertexBuffers[type] = buffer;
    }
    void SetRecordingDisplayList(bool recording) { m_RecordingDisplayList = recording; }
    // Installs the surfaces the back end owns as the back buffer.
    void SetBackBufferSurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    // The render pass that BeginRenderPass accepted, while one is open.
    const dynamic_array<RenderPassSetup::SubPass>& GetRenderPassSubPasses() const { return m_RenderPassSubPasses; }
    const dynamic_array<RenderPassSetup::Attachment>& GetRenderPassAttachments() const { return m_RenderPassAttachments; }
    int GetRenderPassDepthIndex() const { return m_RenderPassDepthIndex; }

    static std::atomic<std::uint32_t> ms_TextureIDGenerator;
    static std::atomic<std::uint32_t> ms_ComputeBufferIDGenerator;

private:
    // Registered with the dynamic-resolution manager exactly while it exists with these flags.
    static bool IsScalableSurface(const RenderSurfaceBase* surface);
    RenderSurfaceHandle CreateRenderSurface(bool colorSurface, TextureID textureID, int width, int height,
                                            int samples, int depth, TextureDimension dim, SurfaceCreateFlags flags);
    // Marks a surface whose platform creation failed and registers a scalable one.
    static RenderSurfaceHandle FinishRenderSurface(RenderSurfaceHandle handle, bool created);
    bool CheckRenderPassSetup(const RenderPassSetup& setup) const;
    void CompleteAsyncJobFences();
    // The built-in skinning compute shader, looked up once per device; null without it.
    Object* GetSkinningComputeShader();

    SinglePassStereoSupportExt m_Stereo;
    MemLabelId m_MemoryLabel;
    GfxContextData m_Context;

    GfxDeviceStats m_Stats;
    GfxDeviceStats m_SavedStats;

    GfxBuffer* m_DefaultVertexBuffers[kGfxDefaultVertexBufferCount] = {};

    std::int32_t m_StencilRefWhenSkipped = 0;
    std::uint32_t m_TransformState = 0;
    GfxDeviceRenderer m_Renderer = kGfxRendererNull;
    std::int32_t m_MaxBufferedFrames = -1;
    DepthBufferFormat m_BackBufferDepthFormat = kDepthFormatNone;

    RenderSurfaceBase* m_BackBufferColor = nullptr;
    RenderSurfaceBase* m_BackBufferDepth = nullptr;

    DrawImmediate* m_Immediate = nullptr;

    GeometryJobTasks m_GeometryJobs;
    UniqueIDGenerator m_GeometryJobIDGenerator;

    dynamic_array<JobFence> m_AsyncJobFences;

    std::int32_t m_CurrentSubPass = -1;
    dynamic_array<RenderPassSetup::SubPass> m_RenderPassSubPasses;
    dynamic_array<RenderPassSetup::Attachment> m_RenderPassAttachments;
    std::int32_t m_RenderPassDepthIndex = -1;
    std::vector<SubPassActions> m_SubPassActions;
    Quellform::FastPropertyName m_FramebufferInputNames[8];

    std::atomic<DynamicVBO*> m_DynamicVBO{nullptr};
    GfxBuffer* m_BufferListHead = nullptr;

    // The skinning shader's instance ID (0 when the built-in resources have none) and whether
    // it was looked up.
    std::int32_t m_SkinningShaderInstanceID = 0;
    bool m_SkinningShaderLookedUp = false;
    bool m_ThreadableShaders = false;
    bool m_RecordingDisplayList = false;

    // The device's own immediate dynamic batch while one is being built.
    struct DynamicBatchingState
    {
        bool active = false;
        double startTime = 0.0;
        ShaderChannelMask shaderChannels = 0;
        ShaderChannelMask batchChannels = 0;
        std::uint32_t stride = 0;
        std::uint32_t vertexCount = 0;
        std::uint32_t indexCount = 0;
        std::uint32_t meshCount = 0;
        GfxPrimitiveType topology = kPrimitiveTriangles;
        VertexDeclaration* vertexDecl = nullptr;
        DynamicVBOChunkHandle chunk;
        std::uint8_t* vertexWrite = nullptr;
        std::uint16_t* indexWrite = nullptr;
    };
    DynamicBatchingState m_DynamicBatching;
};
