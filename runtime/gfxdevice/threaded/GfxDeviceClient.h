#pragma once
// The engine's device when a render thread is used (threading modes 1 to 3). Every
// operation either writes a command into the stream that the render thread's worker replays
// on the real device, or calls the real device at once on the calling thread:
// - "serialize" routes most operations: set, they are written; clear (the main thread holds
//   the real device, or the non-threaded mode), they are called directly;
// - "threaded" routes the CPU fences, the thread ownership, the present mode and the
//   statistics synchronisation.
// What the engine reads back (transforms, stereo state, state objects, viewport, scissor,
// wireframe and sRGB flags) the client keeps itself and answers on the calling thread.
//
// The operations come from the device's one operation list. Those the client handles
// itself are named in GfxDeviceClientOperations.h; every other operation reaches the real
// device inside a thread-ownership round trip: the main thread takes the real device from
// the render thread (which first runs everything written before), calls it and gives it
// back. That is correct and slow, and each command family replaces it with its commands.
//
// A secondary client (a graphics job's) has no worker and no render thread of its own; its
// stream is replayed inside the main stream. It never waits for the render thread, so calls
// that need an answer are refused on it (logged): the render thread would write into a
// stack frame long gone, or signal a wait of the main client's.
//
// Main thread (a secondary client: the job thread that holds it).

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/threaded/ClientDeviceRenderSurface.h"
#include "runtime/gfxdevice/threaded/ClientDeviceStates.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>

class GfxDeviceWorker;
class ThreadedDisplayList;
class ThreadedDynamicVBO;
class ThreadedStreamBuffer;

// What a refused operation answers: a value-initialised result.
template <class T>
T DefaultResult()
{
    if constexpr (std::is_void_v<T>)
        return;
    else
        return T{};
}

class GfxDeviceClient : public GfxDevice
{
public:
    static constexpr std::size_t kDefaultQueueSize = 8 * 1024 * 1024;

    GfxDeviceClient(MemLabelId label, GfxCreateDeviceFlags flags, std::size_t queueSize);
    // Stops and joins the render thread after it answered the stop command, then destroys
    // the real device (a primary client).
    ~GfxDeviceClient() override;

    // Copies the real device's identity (renderer, buffered frames, back-buffer format,
    // current GPU); null gives the null identity.
    void SetRealDevice(GfxThreadableDevice* device);
    GfxThreadableDevice* GetRealDevice() const { return m_RealDevice; }
    GfxDeviceWorker* GetWorker() const { return m_Worker; }
    void SetWorker(GfxDeviceWorker* worker) { m_Worker = worker; }
    bool IsThreaded() const { return m_Threaded; }
    bool IsSerializing() const { return m_Serialize; }
    bool IsSecondary() const { return m_Secondary; }
    ThreadedStreamBuffer* GetCommandQueue() const { return m_CommandQueue; }
    int GetThreadOwnershipDepth() const { return m_ThreadOwnershipDepth; }
    // Present waits in BeginFrame that found the present not yet done and slept.
    std::uint32_t GetBlockedPresentWaits() const { return m_BlockedPresentWaits; }

    // The fence after this one: numbers wrap and skip 0, which means none.
    static std::uint32_t NextCPUFence(std::uint32_t fence) { return fence + 1 != 0 ? fence + 1 : 1; }

    // Publishes everything written so far.
    void SubmitCommands();
    // Bulk data after a command's fixed arguments.
    void WriteBufferData(const void* data, std::size_t size, bool byPointer);
    // Waits on the worker's reply semaphore; nothing without a worker or on a secondary client.
    void WaitForSignal();

    void CreateDefaultVertexBuffersThreaded();
    void DestroyDefaultVertexBuffersThreaded();
    // Routes the clean-up of the shared buffers into stream.
    void SubmitCleanupToQueue(ThreadedStreamBuffer* stream);

    using GfxDevice::DrawBuffers;
    using GfxDevice::SendVRDeviceEvent;

    // ---- Frame control, presentation, fences, statistics, ownership ------------------------
    void InvalidateState() override;
    void SetMaxBufferedFrames(int count) override;
    PresentMode GetPresentMode() override;
    void CommitVertexDecls() override;
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    void PresentFrame(ShaderChannelMask channels) override;
    bool IsValidState() override;
    bool HandleInvalidState() override;
    void Flush() override;
    void FinishRendering() override;
    std::uint32_t InsertCPUFence() override;
    std::uint32_t GetNextCPUFence() override;
    void WaitOnCPUFence(std::uint32_t fence) override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    void SetActiveContext(void* context) override;
    void BeforeDrawCall() override {}
    void ResetFrameStats() override;
    void BeginFrameStats() override;
    void EndFrameStats() override;
    void SaveDrawStats() override;
    void RestoreDrawStats() override;
    void SynchronizeStats() override;
    int GetCurrentGPU() override { return m_CurrentGPU; }
    int GetMultiGPUCount() override;
    RenderTextureFormat GetDefaultRTFormat() const override;
    RenderTextureFormat GetDefaultHDRRTFormat() const override;
    void BeforePluginRender() override {}
    void AfterPluginRender() override {}

    // ---- State objects and fixed-function state -----------------------------------------
    void Clear(GfxClearFlags clearFlags, const ColorRGBAf& color, float depth, std::uint32_t stencil) override;
    void SetUserBackfaceMode(bool enable) override;
    void SetForceCullMode(CullMode mode) override;
    void SetInvertProjectionMatrix(bool enable) override;
    void RenderTargetBarrier() override;
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetStencilRefWhenStencilWasSkipped(int stencilRef) override;
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override { return m_SRGBWrite; }
    void SetWireframe(bool wire) override;
    bool GetWireframe() const override { return m_Wireframe; }
    void SetBackfaceMode(bool backface) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_ScissorState == 1; }
    RectInt GetScissorRect() const override { return m_ScissorRect; }
    void SetGlobalDepthBias(float bias, float slopeBias) override;

    // ---- Transforms and stereo ----------------------------------------------------------
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void UpdateViewProjectionMatrix() override;
    void SetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix) override;
    void UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye) override;
    void SetSinglePassStereoEyeMask(TargetEyeMask mask) override;
    void SaveStereoConstants() override;
    void RestoreStereoConstants() override;
    void SetStereoViewport(StereoscopicEye eye, const RectInt& rect) override;
    void SetStereoScissorRects(const RectInt* rects) override;
    void SetStereoConstantBuffers(int leftName, int rightName, int publicName, std::size_t size) override;
    void SetStereoTarget(StereoscopicEye eye) override;
    void EndStereoEye(StereoscopicEye eye) override;
    void SetSinglePassStereo(SinglePassStereo mode) override;
    void SendVRDeviceEvent(std::uint32_t eventID, std::uint32_t data) override;

    // ---- Shader resources, properties, GPU programs and constant buffers ----------------
    void SetTextures(ShaderType shaderType, int count, const GfxTextureParam* textures) override;
    void SetSamplers(ShaderType shaderType, int count, const GfxSamplerParam* samplers) override;
    // An empty sheet is ignored. Copied: the caller may change or free it at once. Shared:
    // the render thread holds a reference until it has used it, and drops it there.
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    void SetShaderPropertiesShared(const ShaderPropertySheet& properties) override;
    // Blocks until the real device has made the program (any thread).
    GpuProgram* CreateGpuProgram(ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& source,
                                 CreateGpuProgramOutput& output) override;
    // The prepared values go straight into the stream; the render thread applies them
    // through SetShadersThreadable.
    void SetShadersMainThread(const Quellform::SubPrograms& programs, const ShaderPropertySheet* localProperties,
                              const ShaderPropertySheet* globalProperties) override;
    bool IsShaderActive(ShaderType type) const override;
    void DestroySubProgram(Quellform::SubProgram* subProgram) override;
    void DestroyGpuProgram(const GpuProgram* program) override;
    void UpdateConstantBuffer(CbKey key, const void* data, std::size_t size) override;
    void AdjustInstancingConstantBufferBindings(const CbKey* keys, const CbKey* replacementKeys, std::size_t count,
                                                std::uint32_t instanceCount) override;
    // The blocks belong to the caller until UnmapConstantBuffers, then to the render thread,
    // which uploads them once the fence's jobs are done and frees them.
    void MapConstantBuffers(void** outData, const CbKey* keys, std::size_t* sizes, std::size_t count) override;
    void UnmapConstantBuffers(JobFence& fence, void** data, const CbKey* keys, std::size_t* sizes,
                              std::size_t count) override;

    // ---- Buffers, vertex declarations and draws ----------------------------------------
    // Records (ThreadedBuffer) at once; the back end's buffers follow in stream order. Data by
    // pointer (flags bit 0) must stay unchanged until the render thread has used it.
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initData, GfxUpdateBufferFlags flags) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags) override;
    // Stages the write on this thread; EndBufferWrite sends what was written (at most the
    // staged size).
    void* BeginBufferWrite(GfxBuffer* buffer, std::size_t offset, std::size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, std::size_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    // The process-wide record of the layout, in every mode; never waits.
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override;
    int GetDeviceLevel() const override;
    // More than four streams are refused (logged).
    void DrawBuffers(GfxBuffer* indexBuffer, int indexStride, const VertexStreamSource* vertexStreams,
                     int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount,
                     VertexDeclaration* vertexDecl, ShaderChannelMask channels) override;
    void DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int vertexStreamCount,
                             VertexDeclaration* vertexDecl, ShaderChannelMask channels, GfxPrimitiveType topology,
                             ComputeBufferID argsBuffer, std::uint32_t argsOffset) override;
    // The back end's buffer behind the record, inside an ownership round trip.
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    void* GetNativeBufferPointer(GfxBuffer* buffer) override;

    // ---- Plug-in events and native access ---------------------------------------------
    // Each event is a command, run in stream order by the thread that owns the real device;
    // without serialization the real device is called at once. Data with a size is copied
    // now (the callback gets the copy, valid while it runs); without one, the caller's
    // pointer, which the caller keeps alive until the callback ran.
    void InsertCustomMarker(int eventID) override;
    void InsertCustomMarkerCallback(GfxCustomMarkerCallback* callback, int eventID) override;
    void InsertCustomMarkerCallbackAndData(GfxCustomMarkerDataCallback* callback, int eventID, void* data,
                                           std::size_t dataSize) override;
    void InsertCustomBlitCallbackAndData(GfxCustomMarkerDataCallback* callback,
                                         PlenxRenderingExtCustomBlitParams& params) override;
    // The device and the plug-in work on a copy of the record.
    void InsertPluginTextureUpdateCallback(GfxCustomMarkerDataCallback* callback,
                                           PlenxRenderingExtTextureUpdateParams& params) override;
    // The record's real surface (null for none), without a command or a hand-over.
    void* GetNativeRenderSurfacePointer(RenderSurfaceBase* surface) override;

    // ---- Geometry jobs, dynamic batching, GPU skinning and deferred releases ------------
    void ScheduleGeometryJobsInternal(GeometryJobFunc* jobFunction, const GeometryJobInstruction* instructions,
                                      std::uint32_t instructionCount) override;
    // The chunk's identity is given at once, from this client's dynamic vertex buffer.
    void ScheduleDynamicVBOGeometryJobsInternal(DynamicVBOGeometryJobFunc* jobFunction,
                                                DynamicVBOGeometryJobCleanupFunc* cleanupFunction,
                                                DynamicVBOGeometryJobFenceFunc* fenceFunction,
                                                DynamicVBOGeometryJobData* jobData, std::uint32_t jobCount,
                                                GfxPrimitiveType topology, DynamicVBOChunkHandle* outChunk) override;
    void PutGeometryJobFence(UniqueSmallID fenceID) override;
    void EndGeometryJobFrame() override;
    // Forwarded: the batch is built by the real device. Behind the render thread the start
    // is reported as taken; the real device ignores meshes of a batch it could not start.
    bool BeginDynamicBatching(ShaderChannelMask shaderChannels, ShaderChannelMask batchChannels, std::uint32_t stride,
                              VertexDeclaration* vertexDecl, std::size_t maxVertices, std::size_t maxIndices,
                              GfxPrimitiveType topology) override;
    // The vertex bytes and indices are read later: the caller keeps them until the render
    // thread has run the command (ReleaseSharedMeshData afterwards does that).
    void DynamicBatchMesh(const Matrix4x4f& matrix, const VertexBufferData& vertices, std::uint32_t firstVertex,
                          std::uint32_t vertexCount, const std::uint16_t* indices, std::uint32_t indexCount,
                          GfxTransformVerticesFlags flags, std::uint32_t defaultColor) override;
    void EndDynamicBatching(TransformType transformType) override;
    void AddSetPassStat() override;
    // One reference dropped after every earlier command that reads the data.
    void ReleaseSharedMeshData(SharedMeshDataBase* data) override;
    void ReleaseSharedTextureData(SharedTextureData* data) override;
    void ReleaseAsyncCommandHeader(GfxDeviceAsyncCommand::Arg* header) override;
    GPUSkinPoseBuffer* CreateGPUSkinPoseBuffer() override;
    void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer) override;
    // The info passes to the real device, which releases it.
    void UpdateSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, SkinMeshInfo* skin) override;
    void SkinOnGPU(const VertexStreamSource& source, GfxBuffer* skinBuffer, GPUSkinPoseBuffer* poseBuffer,
                   GfxBuffer* destBuffer, int vertexCount, int bonesPerVertex, ShaderChannelMask channels,
                   bool lastThisFrame) override;
    void UpdateComputeSkinPoseBuffer(GfxBuffer* poseBuffer, SkinMeshInfo* skin) override;
    void SetScalableBufferFrameData(ScalableBufferFrameData* frameData) override;
    void SwapDynamicVBOBuffers(std::uint32_t frameNumber) override;

    // ---- Immediate mode and display lists -------------------------------------------------
    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    void ImmediateTexCoordAll(float x, float y, float z) override;
    void ImmediateTexCoord(int unit, float x, float y, float z) override;
    void ImmediateBegin(GfxPrimitiveType type, ShaderChannelMask channels) override;
    void ImmediateEnd() override;
    // Records every command written until EndRecording into a list; recordings do not nest.
    bool BeginRecording() override;
    // Runs the recording once with the properties' values and hands out the list, unless it
    // holds a command that must not be repeated (then null and false).
    bool EndRecording(GfxDisplayList** outDisplayList, const ShaderPropertySheet& properties) override;
    bool IsRecording() const { return m_RecordingDepth > 0; }

    // ---- Compute and null geometry --------------------------------------------------------
    void SetComputeBufferData(GfxBuffer* buffer, const void* data, std::size_t size, std::size_t offset) override;
    // Waits for the render thread; refused on a secondary client.
    void GetComputeBufferData(GfxBuffer* buffer, void* dest, std::size_t size, std::size_t offset) override;
    void SetComputeBufferCounterValue(GfxBuffer* buffer, std::uint32_t value) override;
    void CopyComputeBufferCount(GfxBuffer* source, GfxBuffer* destination, std::uint32_t destOffset) override;
    void SetRandomWriteTargetTexture(int index, TextureID texture) override;
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) override;
    void ClearRandomWriteTargets() override;
    bool HasActiveRandomWriteTarget() const override;
    // A handle at once (a ClientDeviceComputeProgram); the program follows in stream order.
    ComputeProgramHandle CreateComputeProgram(const std::uint8_t* code, std::size_t codeSize) override;
    void DestroyComputeProgram(ComputeProgramHandle& program) override;
    // Waits for the render thread; refused on a secondary client.
    void ResolveComputeProgramResources(ComputeProgramHandle program, ComputeShaderKernel& kernel,
                                        ComputeShaderCBArray& constantBuffers, ComputeShaderParamArray& uniforms,
                                        bool preResolved) override;
    // At most 16 buffers or list entries per call; more are refused (logged).
    void CreateComputeConstantBuffers(std::uint32_t count, const std::uint32_t* sizes,
                                      ConstantBufferHandle* outBuffers) override;
    void DestroyComputeConstantBuffers(std::uint32_t count, ConstantBufferHandle* buffers) override;
    void UpdateComputeConstantBuffers(std::uint32_t count, ConstantBufferHandle* buffers, std::uint32_t dirtyMask,
                                      std::size_t dataSize, const std::uint8_t* data, const std::uint32_t* sizes,
                                      const std::uint32_t* offsets, const int* bindPoints) override;
    void UpdateComputeResources(std::uint32_t textureCount, const TextureID* textures,
                                const TextureDimension* textureDims, const int* textureBindPoints,
                                std::uint32_t samplerCount, const std::uint32_t* samplers,
                                std::uint32_t inBufferCount, const ComputeBufferID* inBuffers,
                                const int* inBufferBindPoints, const ComputeBufferCounter* inBufferCounters,
                                std::uint32_t outBufferCount, const ComputeBufferID* outBuffers,
                                const TextureID* outTextures, const TextureDimension* outTextureDims,
                                const std::uint32_t* outBufferBindPoints,
                                const ComputeBufferCounter* outBufferCounters) override;
    void SetComputeProgram(ComputeProgramHandle program) override;
    void DispatchComputeProgram(ComputeProgramHandle program, std::uint32_t threadGroupsX,
                                std::uint32_t threadGroupsY, std::uint32_t threadGroupsZ) override;
    void DispatchComputeProgram(ComputeProgramHandle program, ComputeBufferID argsBuffer,
                                std::uint32_t argsOffset) override;
    void SetTargetQueueType(ComputeQueueType queueType) override;
    void DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount) override;
    void DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                  std::uint32_t argsOffset) override;
    void DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount,
                                 int instanceCount, int baseVertex) override;
    void DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer,
                                         ComputeBufferID argsBuffer, std::uint32_t argsOffset) override;
    // The back end's program behind the handle, inside an ownership round trip.
    void SetComputeUniform(ComputeProgramHandle program, ComputeShaderParam& param, std::size_t size,
                           const void* data) override;
    void SetComputeProgramName(ComputeProgramHandle program, const char* name) override;

    // ---- Render surfaces ------------------------------------------------------------------
    // The engine's surfaces are client records (ClientDeviceRenderSurface.h). Creation
    // returns at once: a failure on the render thread shows later as the record's dummy bit.
    std::size_t RenderSurfaceStructMemorySize(bool colorSurface) override;
    RenderSurfaceBase* AllocRenderSurface(bool colorSurface) override;
    // Serialized, the render thread frees the record: the caller must not touch it after.
    void DeallocRenderSurface(RenderSurfaceBase* surface) override;
    bool CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, RenderTextureFormat format) override;
    bool CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format) override;
    void AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID sourceTexture) override;
    // The descriptor changes at once on the calling thread; each record keeps its real surface.
    void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source) override;
    void SwitchColorRenderSurfaceOutOfFastMemoryPlatform(RenderSurfaceBase* surface, bool copyContents) override;
    void SwitchDepthRenderSurfaceOutOfFastMemoryPlatform(RenderSurfaceBase* surface, bool copyContents) override;
    void SwitchColorRenderSurfaceIntoFastMemoryPlatform(RenderSurfaceBase* surface, SurfaceUsage usage,
                                                        FastMemoryFlags flags, bool copyContents,
                                                        float residency) override;
    void SwitchDepthRenderSurfaceIntoFastMemoryPlatform(RenderSurfaceBase* surface, bool stencil, SurfaceUsage usage,
                                                        FastMemoryFlags flags, bool copyContents,
                                                        float residency) override;
    void ResizeRenderSurface(RenderSurfaceBase* surface, float widthScale, float heightScale) override;
    // The record's own flags stay as they are.
    void SetSurfaceFlags(RenderSurfaceHandle surface, std::uint32_t flags) override;
    void GenerateRenderSurfaceMips(RenderSurfaceBase* surface) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    // Forwarded like the operations no command carries, with the record's real surface.
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    RenderSurfaceHandle CreateRenderSurfaceWrapper() override;
    void UpdateRenderSurfaceWrapper(RenderSurfaceHandle& wrapper, RenderSurfaceBase* surface,
                                    DepthBufferFormat depthFormat) override;
    void CleanupRenderSurfaceWrapper(RenderSurfaceHandle& wrapper) override;

    // ---- Render targets, render passes and resolves ---------------------------------------
    // The active targets are the client's own table, answered without the render thread.
    RenderSurfaceHandle GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override;
    int GetActiveRenderTargetCount() const override;
    int GetActiveRenderSurfaceWidth() const override;
    int GetActiveRenderSurfaceHeight() const override;
    bool IsRenderingToBackBuffer() const override;
    // Reads no device state: the real device answers on the calling thread in every mode.
    bool IsRenderTargetConfigValid(std::uint32_t width, std::uint32_t height, RenderTextureFormat colorFormat,
                                   DepthBufferFormat depthFormat) override;
    void DiscardContents(RenderSurfaceHandle& surface) override;
    void ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination) override;
    void ResolveDepthIntoTexture(RenderSurfaceHandle colorSurface, RenderSurfaceHandle depthSurface) override;
    void IgnoreNextUnresolveOnCurrentRenderTarget() override {}
    void IgnoreNextUnresolveOnRS(RenderSurfaceHandle) override {}
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    bool SetDisplayTarget(std::uint32_t displayID) override;

    // ---- Read-back ------------------------------------------------------------------------
    // Both wait until the render thread has run everything written before; refused (false)
    // on a secondary client.
    bool CaptureScreenshot(int left, int bottom, int width, int height, std::uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                       int destY) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                               int height) override;

    // ---- Textures -------------------------------------------------------------------------
    // Pixel data is copied into the stream unless the upload flags' bit 0 says it outlives
    // the upload; an upload whose data is shorter than its mips is refused (logged).
    void SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params) override;
    void RegisterNativeTexture(TextureID texture, std::intptr_t nativeTexture, TextureDimension dim) override;
    void UnregisterNativeTexture(TextureID texture) override;
    void UploadTexture2D(TextureID texture, TextureDimension dim, const std::uint8_t* data, int dataSize, int width,
                         int height, GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags,
                         TextureUsageMode usageMode) override;
    void UploadTextureSubData2D(TextureID texture, const std::uint8_t* data, int dataSize, int mipLevel, int x, int y,
                                int width, int height, GraphicsFormat format) override;
    void UploadTextureCube(TextureID texture, const std::uint8_t* data, int faceDataSize, int size, int mipCount,
                           GraphicsFormat format, int dataSize, TextureUploadFlags uploadFlags) override;
    void UploadTexture3D(TextureID texture, const std::uint8_t* data, int dataSize, int width, int height, int depth,
                         GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags) override;
    void UploadTexture2DArray(TextureID texture, const std::uint8_t* data, std::size_t elementSize, int width,
                              int height, int depth, GraphicsFormat format, int mipCount,
                              TextureUploadFlags uploadFlags) override;
    void UploadTextureCubeArray(TextureID texture, const std::uint8_t* data, std::size_t elementSize, int width,
                                int cubeCount, GraphicsFormat format, int mipCount,
                                TextureUploadFlags uploadFlags) override;
    // After every outstanding render job of the calling thread's device.
    void DeleteTexture(TextureID texture) override;
    // Waits for the render thread's answer; refused (1 x 1) on a secondary client.
    SparseTextureTileSize CreateSparseTexture(TextureID texture, int width, int height, GraphicsFormat format,
                                              int mipCount) override;
    void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const std::uint8_t* data,
                                 int dataSize, int dataStride) override;
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination,
                     int destElement, int destMip, int destMipCount) override;
    void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY, int sourceWidth,
                     int sourceHeight, int sourceMipCount, TextureID destination, int destElement, int destMip,
                     int destX, int destY, int destMipCount) override;

    // ---- Internal hooks the base's own operations call ----------------------------------
    DynamicVBO* CreateDynamicVBO() override;
    // Records the active targets, then sets them on the real device with real surfaces.
    void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) override;
    // Without native render passes (every back end here) the base's emulation runs on the
    // client, so a pass travels as its render-target changes and clears.
    void BeginRenderPassImpl(const RenderPassSetup& setup) override;
    void NextSubPassImpl() override;
    void EndRenderPassImpl() override;

    // ---- Every other operation: the real device inside an ownership round trip ----------
#define GFX_CLIENT_FORWARD_OPERATION(Return, Name, Parameters, Arguments, Qualifier) \
    Return Name Parameters Qualifier override;
#include "runtime/gfxdevice/threaded/GfxDeviceClientOperations.h"
#undef GFX_CLIENT_FORWARD_OPERATION

    // What a display-list context of the client records: the values a replay patches, the
    // stages the last pass set active, whether a pass was set, whether the commands written
    // so far may not be replayed from a recorded list, and the last stencil reference given
    // to SetStencilRefWhenStencilWasSkipped. The main context writes to the command queue,
    // the recording context to the recording stream.
    struct DisplayListContext
    {
        GfxPatchInfo patchInfo;
        bool shaderActive[kShaderTypeCount] = {};
        bool shadersSet = false;
        bool unsupported = false;
        std::int32_t stencilRef = 0;
    };
    const DisplayListContext& GetCurrentContext() const { return *m_CurrentContext; }

private:
    friend class ThreadedDisplayList;
    friend class ThreadedDynamicVBO;

    // Takes the real device for one forwarded operation and gives it back; refused (logged)
    // on a secondary client.
    struct ForwardScope
    {
        ForwardScope(GfxDeviceClient& client, const char* operation);
        ~ForwardScope();
        GfxDeviceClient& client;
        bool allowed;
    };

    // A call that needs the render thread's answer: false (logged) on a secondary client.
    bool CanWaitForReply(const char* operation) const;
    // The operations routed on the threaded flag write their command while the render thread
    // holds the real device; while this thread holds it they call it themselves, in order.
    bool WritesThreadedCommands() const { return m_Threaded && (m_Serialize || !IsRealGfxDeviceThread()); }
    // A command written now must not be repeated when a recorded list replays.
    void MarkNotReplayable() { m_CurrentContext->unsupported = true; }
    // A call that waits for the render thread's answer: true when it calls the real device
    // itself (this thread holds it, or there is no render thread; a list being recorded is then
    // not kept, as the call is not in it).
    bool RepliesDirectly();
    // The scope of such a call's command: written into the command queue also while a list is
    // recorded (nobody reads the recording before it ends, so its answer would never come);
    // the recording is then not kept.
    struct ReplyScope
    {
        explicit ReplyScope(GfxDeviceClient& client);
        ~ReplyScope();
        ReplyScope(const ReplyScope&) = delete;
        ReplyScope& operator=(const ReplyScope&) = delete;
        GfxDeviceClient& client;
        ThreadedStreamBuffer* previous;
    };
    // Counts above kMaxComputeCallEntries: false, logged.
    static bool CheckComputeEntryCount(const char* operation, std::uint32_t count);
    // Bulk data past what a streamed block's 32-bit count carries: false, logged.
    static bool CheckBulkDataSize(const char* operation, std::uint64_t size);
    // Records of a draw, unchanged, one reservation at the alignment; copied record by record
    // (a draw has a handful, and a call of the library's copy would cost more than they do).
    template <class T>
    void WriteRecords(const T* records, int count, std::uint32_t alignment)
    {
        if (count == 0)
            return;
        std::uint8_t* out = static_cast<std::uint8_t*>(
            m_CommandQueue->GetWriteDataPointer(static_cast<std::uint32_t>(count) * sizeof(T), alignment));
        for (int i = 0; i < count; ++i)
            std::memcpy(out + i * sizeof(T), static_cast<const void*>(records + i), sizeof(T));
    }
    // More vertex streams than a mesh can have, or negative counts: false, logged.
    static bool CheckDrawStreams(const char* operation, int streamCount, int rangeCount)
    {
        return (streamCount >= 0 && streamCount <= kMaxVertexStreams && rangeCount >= 0) ||
               RefuseDrawStreams(operation, streamCount, rangeCount);
    }
    static bool RefuseDrawStreams(const char* operation, int streamCount, int rangeCount);
    void AllocCommandQueue(std::size_t queueSize);
    // The current stream: the command id at its alignment.
    void WriteCommand(GfxCommand command) { m_CommandQueue->WriteValueType<std::int32_t>(command, 4); }
    template <class T>
    void WriteValue(const T& value)
    {
        gfxstream::Write(*m_CommandQueue, value);
    }
    template <class T>
    void WriteRecord(const T& value)
    {
        gfxstream::WriteRecord4(*m_CommandQueue, value);
    }
    void WriteBool(bool value) { gfxstream::WriteBool(*m_CommandQueue, value); }
    void WriteBoolByte(bool value) { gfxstream::WriteBoolByte(*m_CommandQueue, value); }
    // The next reservation of the stream at the alignment.
    void* WriteBlock(std::uint32_t size, std::uint32_t alignment)
    {
        return m_CommandQueue->GetWriteDataPointer(size, alignment);
    }
    void ResetTransforms();

    // Texture uploads and copies stay queued while the main thread holds the real device,
    // except on the thread that holds it: there the render thread has given the device up.
    bool QueuesTextureWork() const;
    // A command whose one argument is a record (a surface record, at alignment 8).
    void WriteRecordCommand(GfxCommand command, const void* record)
    {
        WriteCommand(command);
        WriteValue<const void*>(record);
    }
    // Pixel data of an upload: by pointer, or copied (zeros for absent data).
    void WriteTextureData(const std::uint8_t* data, std::size_t size, bool byPointer);

    template <class TRecord, class TState, class TMap>
    TRecord* FindOrAddStateRecord(TMap& map, const TState& state, bool& added);

    GfxDeviceWorker* m_Worker = nullptr;
    GfxThreadableDevice* m_RealDevice = nullptr;
    bool m_Threaded = false;
    bool m_Serialize = false;
    bool m_Secondary = false;
    std::int32_t m_RecordingDepth = 0;
    bool m_SerializeBeforeRecording = false;
    ThreadedStreamBuffer* m_CommandQueue = nullptr;
    ThreadedStreamBuffer* m_MainStream = nullptr;
    ThreadedStreamBuffer* m_RecordingStream = nullptr;

    std::map<StateKey<GfxBlendState>, ClientDeviceBlendState> m_BlendStates;
    std::map<StateKey<GfxDepthState>, ClientDeviceDepthState> m_DepthStates;
    std::map<StateKey<GfxStencilState>, ClientDeviceStencilState> m_StencilStates;
    std::map<StateKey<GfxRasterState>, ClientDeviceRasterState> m_RasterStates;

    RectInt m_Viewport = RectInt(0, 0, 0, 0);
    RectInt m_ScissorRect = RectInt(0, 0, 0, 0);
    std::int32_t m_ScissorState = -1;
    // Set while a base operation updates the client's own copy through a virtual operation.
    bool m_KeepOnClient = false;
    bool m_Wireframe = false;
    bool m_SRGBWrite = false;

    // The back buffer's records, the base's back-buffer surfaces.
    ClientDeviceRenderSurface* m_BackBufferColorRecord = nullptr;
    ClientDeviceRenderSurface* m_BackBufferDepthRecord = nullptr;
    // The targets of the last SetRenderTargetsImpl: client records or null.
    RenderSurfaceHandle m_ActiveColorSurfaces[kMaxSupportedRenderTargets];
    RenderSurfaceHandle m_ActiveDepthSurface;
    std::int32_t m_ActiveColorCount = 1;

    DisplayListContext m_MainContext;
    DisplayListContext m_RecordingContext;
    DisplayListContext* m_CurrentContext = &m_MainContext;
    bool m_RandomWriteActive = false;
    // Where SetShadersMainThread prepares a stage's values before they go into the stream.
    dynamic_array<std::uint8_t, 16> m_PrepareScratch{kMemGfxThread};
    // The default vertex buffers are wrappers of the real device's own (not this client's).
    bool m_DefaultVertexBuffersWrapped = false;

    std::int32_t m_ThreadOwnershipDepth = 0;
    std::uint32_t m_CpuFenceCounter = 0;
    std::int32_t m_CurrentGPU = 0;
    bool m_PresentPending = false;
    std::uint32_t m_PresentsRequested = 0;
    std::uint32_t m_BlockedPresentWaits = 0;
};

// The engine's device for the renderer in the current threading mode: the real device in
// the direct and native-jobs modes, else a client (printing "GfxDevice: creating device
// client; threaded=%i"). With flags bit 0 a secondary client on the calling thread's
// client's worker. Null when the real device cannot be made (no thread was started then).
GfxDevice* CreateClientGfxDevice(GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags);
