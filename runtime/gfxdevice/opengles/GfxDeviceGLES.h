#pragma once
// The OpenGL back end of the graphics device, over core contexts from OpenGL 3.2 to 4.1 on
// this platform (the system version clamps the level; the probe may lower it further). It
// reaches GL only through its ApiGLES (entry points and binding cache), keeps its GL state
// record, pools buffers by usage and frame age, turns render-target setups into cached
// framebuffer objects per GL context, backs render surfaces with textures or
// renderbuffers, and reads pixels back.
//
// Made on the main thread by CreateGLESGfxDevice; then driven by one thread at a time,
// which owns its GL context: the main thread in the direct mode, the render thread behind
// the client, taking and giving up the context with the thread-ownership operations. The
// texture-ID map and the vertex-declaration cache are the only parts read from other
// threads, each under its own rules. Destroyed with its GL objects in the master context.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/ISinglePassStereoImpl.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/DeviceStateGLES.h"
#include "runtime/gfxdevice/opengles/DisplayManagerGLES.h"
#include "runtime/gfxdevice/opengles/VertexDeclarationGLES.h"

#include <map>

class BufferGLES;
class DataBufferGLES;
class GfxContextGLES;
class GfxFramebufferGLES;
class VertexDeclarationGLES;
class RenderSurfaceGLES;
struct GLESTexture;

// A new initialised device for an OpenGL renderer, or null (no master context, or a
// renderer outside the OpenGL family).
GfxDevice* CreateGLESGfxDevice(GfxDeviceRenderer renderer);
// The level CreateGLESGfxDevice asks for: from the renderer, the forced level and the
// system version (major * 10000 + minor * 100 + patch; 0 when unknown).
GfxDeviceLevelGL GetRequestedLevelForRenderer(GfxDeviceRenderer renderer, int forcedLevel, int systemVersion);
// Registers the device as the back end of renderers 8, 11 and 17 (engine start).
void RegisterOpenGLGfxDevice();
// Sets the vertex attributes of the channels from the declaration and streams, each
// offset by firstVertex vertices; a stream index of streamCount takes the device's default
// vertex buffer for defaultBufferVertices vertices (none when 0). Unused attributes from 1
// up are disabled.
void SetVertexStateGLES(ShaderChannelMask channels, const VertexDeclarationGLES* declaration,
                        const VertexStreamSource* streams, std::uint32_t firstVertex, std::size_t streamCount,
                        std::size_t defaultBufferVertices);

class GfxDeviceGLES : public GfxThreadableDevice, public ISinglePassStereoImpl
{
public:
    explicit GfxDeviceGLES(MemLabelId label);
    ~GfxDeviceGLES() override;

    using GfxDevice::PresentFrame;
    using GfxDevice::CopyTexture;

    // ---- Device control ------------------------------------------------------------------
    void InvalidateState() override;
    void BeforePluginRender() override;
    void AfterPluginRender() override;
    int GetDeviceLevel() const override;
    void Clear(GfxClearFlags clearFlags, const ColorRGBAf& color, float depth, std::uint32_t stencil) override;
    void SetInvertProjectionMatrix(bool) override {}
    void RenderTargetBarrier() override;

    // ---- State ---------------------------------------------------------------------------
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override;
    void SetUserBackfaceMode(bool enable) override;
    void SetForceCullMode(CullMode mode) override;
    void SetWireframe(bool) override {}
    bool GetWireframe() const override { return false; }

    // ---- Transforms ------------------------------------------------------------------------
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void UpdateViewProjectionMatrix() override;

    // ---- Viewport and scissor ------------------------------------------------------------
    void SetBackfaceMode(bool backface) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_State.viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_State.scissorEnabled; }
    RectInt GetScissorRect() const override { return m_State.scissorRect; }

    // ---- Textures, properties, programs ----------------------------------------------------
    void SetTextures(ShaderType shaderType, int count, const GfxTextureParam* textures) override;
    void SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params) override;
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    bool IsShaderActive(ShaderType type) const override;
    void DestroySubProgram(Quellform::SubProgram* subProgram) override;
    void DestroyGpuProgram(const GpuProgram* program) override;
    void SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** parameters,
                              const std::uint8_t* const* parameterBuffers) override;
    void UpdateConstantBuffer(CbKey key, const void* data, std::size_t size) override;
    void AdjustInstancingConstantBufferBindings(const CbKey* keys, const CbKey* replacementKeys, std::size_t count,
                                                std::uint32_t arraySize) override;
    void SetStereoConstantBuffers(int leftName, int rightName, int publicName, std::size_t size) override;

    // ---- Buffers and declarations ----------------------------------------------------------
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initData, GfxUpdateBufferFlags flags) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, std::size_t offset, std::size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, std::size_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override;

    // ---- Render surfaces -----------------------------------------------------------------
    void ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination) override;
    void ResolveDepthIntoTexture(RenderSurfaceHandle colorSurface, RenderSurfaceHandle depthSurface) override;
    void DiscardContents(RenderSurfaceHandle& surface) override;
    RenderSurfaceHandle GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override;
    int GetActiveRenderTargetCount() const override;
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    std::size_t RenderSurfaceStructMemorySize(bool colorSurface) override;
    bool CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, RenderTextureFormat format) override;
    bool CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    void AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID sourceTexture) override;

    // ---- Textures ------------------------------------------------------------------------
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
    void DeleteTexture(TextureID texture) override;
    void UploadTexture2DArray(TextureID texture, const std::uint8_t* data, std::size_t elementSize, int width,
                              int height, int depth, GraphicsFormat format, int mipCount,
                              TextureUploadFlags uploadFlags) override;
    void UploadTextureCubeArray(TextureID texture, const std::uint8_t* data, std::size_t elementSize, int width,
                                int cubeCount, GraphicsFormat format, int mipCount,
                                TextureUploadFlags uploadFlags) override;
    void GenerateRenderSurfaceMips(RenderSurfaceBase* surface) override;
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination,
                     int destElement, int destMip, int destMipCount) override;
    void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY, int sourceWidth,
                     int sourceHeight, int sourceMipCount, TextureID destination, int destElement, int destMip,
                     int destX, int destY, int destMipCount) override;
    SparseTextureTileSize CreateSparseTexture(TextureID texture, int width, int height, GraphicsFormat format,
                                              int mipCount) override;
    void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const std::uint8_t* data,
                                 int dataSize, int dataStride) override;

    // ---- Frame control -------------------------------------------------------------------
    PresentMode GetPresentMode() override { return kPresentBeforeUpdate; }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    bool IsValidState() override;
    bool HandleInvalidState() override;
    void Flush() override;
    void FinishRendering() override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;

    // ---- Read-back and draw hooks --------------------------------------------------------
    bool CaptureScreenshot(int left, int bottom, int width, int height, std::uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                       int destY) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                               int height) override;
    void BeforeDrawCall() override;
    void AfterDrawCall() override;
    void SetActiveContext(void* context) override;

    // ---- Draws -------------------------------------------------------------------------------
    void DrawBuffers(GfxBuffer* indexBuffer, int indexStride, const VertexStreamSource* streams, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                     ShaderChannelMask channels) override;
    void DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                             VertexDeclaration* declaration, ShaderChannelMask channels, GfxPrimitiveType topology,
                             ComputeBufferID argsBuffer, std::uint32_t argsOffset) override;
    void SetStereoTarget(StereoscopicEye eye) override;
    void EndStereoEye(StereoscopicEye eye) override;

    // ---- Names, native access --------------------------------------------------------------
    void SetTextureName(TextureID texture, const char* name) override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    RenderTextureFormat GetDefaultRTFormat() const override;
    RenderTextureFormat GetDefaultHDRRTFormat() const override;
    void* GetNativeTexturePointer(TextureID texture) override;
    void* GetNativeBufferPointer(GfxBuffer* buffer) override;
    void InsertPluginTextureUpdateCallback(GfxCustomMarkerDataCallback* callback,
                                           PlenxRenderingExtTextureUpdateParams& params) override;

    // ---- Compute ---------------------------------------------------------------------------
    ComputeProgramHandle CreateComputeProgram(const std::uint8_t* code, std::size_t codeSize) override;
    void DestroyComputeProgram(ComputeProgramHandle& program) override;
    void ResolveComputeProgramResources(ComputeProgramHandle program, ComputeShaderKernel& kernel,
                                        ComputeShaderCBArray& constantBuffers, ComputeShaderParamArray& uniforms,
                                        bool preResolved) override;
    void CreateComputeConstantBuffers(std::uint32_t count, const std::uint32_t* sizes,
                                      ConstantBufferHandle* outBuffers) override;
    void DestroyComputeConstantBuffers(std::uint32_t count, ConstantBufferHandle* buffers) override;
    void UpdateComputeConstantBuffers(std::uint32_t count, ConstantBufferHandle* buffers, std::uint32_t dirtyMask,
                                      std::size_t dataSize, const std::uint8_t* data, const std::uint32_t* sizes,
                                      const std::uint32_t* offsets, const int* bindPoints) override;
    void SetComputeUniform(ComputeProgramHandle program, ComputeShaderParam& param, std::size_t size,
                           const void* data) override;
    void UpdateComputeResources(std::uint32_t textureCount, const TextureID* textures,
                                const TextureDimension* textureDims, const int* textureBindPoints,
                                std::uint32_t samplerCount, const std::uint32_t* samplers, std::uint32_t inBufferCount,
                                const ComputeBufferID* inBuffers, const int* inBufferBindPoints,
                                const ComputeBufferCounter* inBufferCounters, std::uint32_t outBufferCount,
                                const ComputeBufferID* outBuffers, const TextureID* outTextures,
                                const TextureDimension* outTextureDims, const std::uint32_t* outBufferBindPoints,
                                const ComputeBufferCounter* outBufferCounters) override;
    void DispatchComputeProgram(ComputeProgramHandle program, std::uint32_t threadGroupsX, std::uint32_t threadGroupsY,
                                std::uint32_t threadGroupsZ) override;
    void DispatchComputeProgram(ComputeProgramHandle program, ComputeBufferID argsBuffer,
                                std::uint32_t argsOffset) override;
    void SetComputeBufferData(GfxBuffer* buffer, const void* data, std::size_t size, std::size_t offset) override;
    void GetComputeBufferData(GfxBuffer* buffer, void* dest, std::size_t size, std::size_t offset) override;
    void SetComputeBufferCounterValue(GfxBuffer* buffer, std::uint32_t value) override;
    void CopyComputeBufferCount(GfxBuffer* source, GfxBuffer* destination, std::uint32_t destOffset) override;
    void SetRandomWriteTargetTexture(int index, TextureID texture) override;
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) override;
    void ClearRandomWriteTargets() override;
    bool HasActiveRandomWriteTarget() const override;
    void DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount) override;
    void DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                  std::uint32_t argsOffset) override;
    void DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount,
                                 int baseVertex) override;
    void DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID argsBuffer,
                                         std::uint32_t argsOffset) override;

    // ---- Displays ------------------------------------------------------------------------
    bool ActivateDisplay(std::uint32_t displayID) override;
    bool SetDisplayTarget(std::uint32_t displayID) override;

    // ---- Internal hooks --------------------------------------------------------------------
    DynamicVBO* CreateDynamicVBO() override;
    void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) override;

    // ---- Threadable device -----------------------------------------------------------------
    void OnDeviceCreated(bool callingFromRenderThread) override;

    // ---- The device's own ----------------------------------------------------------------
    // True when the device is usable; false (nothing changed) without a master context.
    virtual bool Init(GfxDeviceLevelGL level);

    // Stereo hooks of the base's single-pass stereo support.
    void SetViewportPlatform(const RectInt& rect) override;
    void EnableScissorRectsPlatform() override;
    void SetScissorRectPlatform(const RectInt& rect) override;
    void UpdateActiveConstantBuffersPlatform(MonoOrStereoscopicEye eye, bool secondDraw) override;
    void InitStereoGlobalsBuffersPlatform(int index, int name, std::size_t size, const void* data) override;
    void SetStereoGlobalsBufferPlatform(int index, const void* data) override;
    void SetStereoConstantPlatform(int index, unsigned offset, const Matrix4x4f& value) override;
    void SetStereoConstantPlatform(int index, unsigned offset, const Vector4f& value) override;
    void DrawBufferRangesPlatform(GfxBuffer* indexBuffer, int indexStride, const VertexStreamSource* streams,
                                  int streamCount, const DrawBuffersRange* ranges, int rangeCount,
                                  VertexDeclaration* declaration, ShaderChannelMask channels,
                                  std::size_t defaultBufferVertices, bool doubleInstances) override;

    // The draws of a DrawBuffers call (one eye, or both by instance doubling).
    void DrawBufferRanges(GfxBuffer* indexBuffer, int indexStride, const VertexStreamSource* streams, int streamCount,
                          const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                          ShaderChannelMask channels, std::size_t defaultBufferVertices, bool doubleInstances);
    // Issues the pending memory barriers the mask allows.
    void MemoryBarrierPass();
    // Compute bindings the draw path and parameter application use (the compute half's).
    void SetComputeBuffer(ComputeBufferID id, int binding, ComputeBufferCounter counter, bool recordRender,
                          bool written);
    void SetImageTexture(TextureID texture, int unit);
    // The GL name of a compute buffer's contents, 0 for an unknown one.
    GLuint FindComputeBufferName(ComputeBufferID id) const;
    // Compute buffers are found by their ID from their creation to their deletion.
    void RegisterComputeBuffer(BufferGLES* buffer);
    void UnregisterComputeBuffer(BufferGLES* buffer);
    // The shared counter buffer (null until a counter was first bound) and the owner of a
    // 4-byte slot of it.
    DataBufferGLES* GetSharedCounterBuffer() const { return m_CounterBuffer; }
    BufferGLES* GetCounterSlotOwner(int slot) const
    {
        return slot >= 0 && slot < kCounterSlots ? m_CounterOwners[slot] : nullptr;
    }
    std::uint32_t GetApplyStamp() const { return m_ApplyStamp; }
    std::uint32_t GetInstancingArraySize() const { return m_InstancingArraySize; }

    ApiGLES& GetApi() { return m_Api; }
    DeviceStateGLES& GetState() { return m_State; }
    GfxContextGLES* GetContextRegistry() const { return m_Context; }
    // The framebuffer of the current context.
    GfxFramebufferGLES& GetFramebuffer() const;
    DisplayManagerGLES& GetDisplayManager() { return m_DisplayManager; }
    // The shell is destroying a context: the device forgets its records of it.
    void ReleaseContext(gl::ContextHandle handle);

    // Render surfaces whose mips are generated when the device next changes framebuffer or
    // context.
    void AddPendingMipGen(RenderSurfaceBase* surface);
    void CancelPendingMipGen(RenderSurfaceBase* surface);
    void ProcessPendingMipGens();
    std::size_t GetPendingMipGenCount() const { return m_PendingMipGens.size(); }

    // The copies and resolves that report whether they were issued (the device interface
    // does not return it).
    bool CopyTextureChecked(TextureID source, TextureID destination);
    bool CopyTextureElementChecked(TextureID source, int sourceElement, int sourceMip, TextureID destination,
                                   int destElement, int destMip);
    bool CopyTextureRegionChecked(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY,
                                  int sourceWidth, int sourceHeight, TextureID destination, int destElement,
                                  int destMip, int destX, int destY);

private:
    // The raster object the device applies for a requested one: the global bias added and
    // the forced cull mode put in.
    const DeviceRasterState* DeriveRasterState(const DeviceRasterState* raster);
    // The texture record of an upload (made with a GL texture of the target when missing).
    GLESTexture* PrepareUploadTexture(TextureID texture, GLenum target);
    // Checks the format and sizes against the tables and probed limits and the data against
    // the mip chain; false (logged) when the upload must be refused.
    bool CheckUpload(const char* what, const std::uint8_t* data, std::size_t dataSize, std::size_t imageSize,
                     int images, int width, int height, int depth, GraphicsFormat format, int mipCount,
                     TextureDimension dimension);

    // The built-in matrices the device uploads itself, in the layout's slot order
    // (object to world, world to object, view, inverse view, projection, view-projection).
    struct BuiltinMatrixSlot
    {
        bool active = false;
        const GpuProgramParameters::BuiltinMatrixParamIndex* param = nullptr;
    };
    void UploadBuiltinMatrix(int slot, const Matrix4x4f& matrix);
    // SetVertexStateGLES, skipped when GL still holds what the same arguments set last.
    void SetVertexState(ShaderChannelMask channels, const VertexDeclarationGLES* declaration,
                        const VertexStreamSource* streams, std::uint32_t firstVertex, std::size_t streamCount,
                        std::size_t defaultBufferVertices);
    struct VertexStateMemo
    {
        ShaderChannelMask channels = 0;
        const VertexDeclarationGLES* declaration = nullptr;
        std::uint32_t firstVertex = 0;
        std::size_t defaultBufferVertices = 0;
        std::size_t streamCount = 0;
        GLuint names[4] = {};
        std::uint32_t strides[4] = {};
        std::uint32_t generation = 0;
        bool valid = false;
    };

    BufferGLES* FindComputeBuffer(ComputeBufferID id) const;
    // The GL name of an indirect-arguments buffer (0 when unknown), its pending shader
    // writes marked for a command barrier.
    GLuint PrepareIndirectArguments(ComputeBufferID id);
    // Gives the shared counter buffer and the compute constant buffers back (device end).
    void ReleaseComputeResources();
    // Frees the buffer's slot of the shared counter buffer, saving the counter into the
    // buffer's own counter first.
    void SaveAndFreeCounterSlot(BufferGLES& owner);

    static constexpr int kCounterSlots = 256;
    std::map<std::uint32_t, BufferGLES*> m_ComputeBuffers;
    std::map<std::uint32_t, DataBufferGLES*> m_ComputeDataBuffers;
    DataBufferGLES* m_CounterBuffer = nullptr;
    BufferGLES* m_CounterOwners[kCounterSlots] = {};

    GfxContextGLES* m_Context = nullptr;
    ApiGLES m_Api;
    DeviceStateGLES m_State;
    VertexDeclarationCacheGLES m_VertexDeclarations;
    dynamic_array<RenderSurfaceBase*> m_PendingMipGens;
    dynamic_array<std::uint8_t> m_OverridingValues{kMemGfxDevice};
    DisplayManagerGLES m_DisplayManager;
    std::uint32_t m_ApplyStamp = 0;
    std::uint32_t m_InstancingArraySize = 0;
    std::int32_t m_StereoGlobalsBuffers[2] = {-1, -1};
    BuiltinMatrixSlot m_BuiltinMatrixSlots[6];
    Matrix4x4f m_DirectMatrices[6];
    VertexStateMemo m_VertexState;
    bool m_Initialized = false;
};

// The OpenGL device that is initialised now, or null.
GfxDeviceGLES* GetGfxDeviceGLES();
