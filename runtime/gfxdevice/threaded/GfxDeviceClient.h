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
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/threaded/ClientDeviceRenderSurface.h"
#include "runtime/gfxdevice/threaded/ClientDeviceStates.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <type_traits>

class GfxDeviceWorker;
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

    // What the display-list context of the client records of the shader side: the stages
    // the last pass set active, whether a pass was set, and whether the commands written so
    // far may not be replayed from a recorded list.
    struct DisplayListContext
    {
        bool shaderActive[kShaderTypeCount] = {};
        bool shadersSet = false;
        bool unsupported = false;
    };
    const DisplayListContext& GetCurrentContext() const { return *m_CurrentContext; }

private:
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
    DisplayListContext* m_CurrentContext = &m_MainContext;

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
