#pragma once
// Shared pieces of the device tests: a fixture with the runtime started, the stand-ins reset
// and the fakes of the services above the device installed (FakeDeviceServices.h), an
// injected command line, a dynamic vertex buffer over CPU memory that records its chunks, and
// a null device that logs every call with its argument bytes, records what reaches it and
// keeps buffer memory, so the base operations and the render thread's replay can be watched
// through the interface.

#include "runtime/gfxdevice/GPUSkinPoseBuffer.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/DynamicVBO.h"
#include "runtime/gfxdevice/VertexBufferData.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/gfxdevice/TextureServicesStandIn.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/preloadmanager/IAsyncUploadManager.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/threads/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace gfxtest
{
// The runtime started, the capability record, the settings and the device globals at their
// start-up values for every test.
class GfxDeviceTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// Makes a device the main device for the scope (tests own their devices: device
// destruction must never reach them).
class ScopedMainDevice
{
public:
    explicit ScopedMainDevice(GfxDevice& device);
    ~ScopedMainDevice();
    ScopedMainDevice(const ScopedMainDevice&) = delete;
    ScopedMainDevice& operator=(const ScopedMainDevice&) = delete;
};

// The quality settings as the device reads them, through the query their class installs
// above the device (runtime/gfxdevice/ScalableBufferManager.h): the current level's
// vertical-sync count.
class FakeQualitySettings : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(FakeQualitySettings, GlobalGameManager)
    FakeQualitySettings(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
    std::int32_t m_CurrentVSyncCount = 1;
};

// Player, build and quality settings with their defaults in their manager slots for the
// scope, as engine start leaves them before graphics start (the quality settings' query
// reads the slot); the player log stays off so that the tests keep the console.
class ScopedSettings
{
public:
    ScopedSettings();
    ~ScopedSettings();
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;

    PlayerSettings player;
    BuildSettings build;
    FakeQualitySettings quality;
};

// Keeps an argument vector alive for SetupArgv, which stores it by reference.
class CommandLine
{
public:
    explicit CommandLine(const std::vector<const char*>& args);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

private:
    std::vector<std::string> m_Strings;
    std::vector<const char*> m_Argv;
};

// Chunks in CPU memory over the base's handle, quad and draw logic; every chunk asked for,
// release and drawn range is recorded.
class TestDynamicVBO : public DynamicVBO
{
public:
    struct Draw
    {
        std::uint32_t chunkId;
        GfxPrimitiveType topology;
        std::uint32_t vertexCount;
        std::uint32_t indexCount;
        std::vector<std::uint8_t> vertices; // the chunk's bytes at draw time
    };
    struct Release
    {
        std::uint32_t chunkId;
        std::uint32_t vertexCount;
        std::uint32_t indexCount;
    };

    std::vector<Draw> draws;
    std::vector<Release> releases;
    int chunksRequested = 0;
    std::size_t releasesAtLastChunk = 0;
    int failNextChunks = 0;
    std::uint32_t lastVertexStride = 0;
    std::uint32_t lastIndexStride = 0;
    std::uint32_t lastVertexCount = 0;
    std::uint32_t lastIndexCount = 0;

    bool GetChunk(std::uint32_t vertexStride, std::uint32_t maxVertices, std::uint32_t indexStride,
                  std::uint32_t maxIndices, GfxPrimitiveType primitive, DynamicVBOChunkHandle* outHandle) override;
    using DynamicVBO::GetChunk;
    void ReleaseChunk(DynamicVBOChunkHandle& handle, std::uint32_t vertexCount, std::uint32_t indexCount) override;
    DynamicVBOChunk* HandleToChunk(const DynamicVBOChunkHandle& handle, bool create) override;

protected:
    void* AllocateVB(std::size_t bytes, DynamicVBOChunkHandle& handle) override;
    void* AllocateIB(std::size_t bytes, DynamicVBOChunkHandle& handle) override;
    void DrawChunkInternal(const DynamicVBOChunkHandle& handle, ShaderChannelMask, ShaderChannelMask,
                           VertexDeclaration*, DrawBuffersRange* ranges, int rangeCount, std::uint32_t,
                           std::uint32_t) override;
    void ReleaseChunkInternal(const DynamicVBOChunkHandle&, std::uint32_t, std::uint32_t) override {}

private:
    struct Memory
    {
        std::vector<std::uint8_t> vertices;
        std::vector<std::uint8_t> indices;
    };
    bool m_FailCurrent = false;
    std::vector<DynamicVBOChunk> m_Chunks;
    std::vector<std::unique_ptr<Memory>> m_Memory; // by chunk id; kept until replaced
};

// Types that the device interface only declares are logged without their bytes.
template <class T, class = void>
struct IsCompleteType : std::false_type
{
};
template <class T>
struct IsCompleteType<T, std::void_t<decltype(sizeof(T))>> : std::true_type
{
};

// One call that reached a device: the operation's name and its argument bytes (a value's
// bytes; a state object by its description, padding zeroed; the two rectangles behind a
// stereo scissor pointer; a render surface, its handle and each surface of a render-target
// setup by its descriptor; any other pointer as whether it is null).
struct DeviceCall
{
    std::string name;
    std::vector<std::uint8_t> arguments;

    bool operator==(const DeviceCall& other) const { return name == other.name && arguments == other.arguments; }
};
std::ostream& operator<<(std::ostream& out, const DeviceCall& call);

// A null device that logs every operation of the device's list as it reaches it, from any
// thread, then does what the null device does.
class CallLoggingNullDevice : public GfxDeviceNull
{
public:
    explicit CallLoggingNullDevice(MemLabelId label) : GfxDeviceNull(label) {}

    using GfxDevice::DrawBuffers;
    using GfxDevice::SendVRDeviceEvent;

    // Off: nothing is logged (benchmarks).
    std::atomic<bool> logCalls{true};
    // A copy of the log so far.
    std::vector<DeviceCall> GetCallLog() const;
    void ClearCallLog();

#define GFX_DEVICE_OPERATION(Return, Name, Parameters, Arguments, Qualifier, Base) \
    Return Name Parameters Qualifier override                                   \
    {                                                                            \
        CallRecord(*this, #Name).Add Arguments;                                  \
        return GfxDeviceNull::Name Arguments;                                    \
    }
#include "runtime/gfxdevice/GfxDeviceOperations.h"

protected:
    // Collects one call's arguments and logs the call when it goes out of scope.
    class CallRecord
    {
    public:
        CallRecord(const CallLoggingNullDevice& device, const char* name) : m_Device(device), m_Call{name, {}} {}
        ~CallRecord();
        template <class... TArguments>
        void Add(const TArguments&... arguments)
        {
            if (m_Device.logCalls.load(std::memory_order_relaxed))
                (m_Device.AppendValue(m_Call.arguments, arguments), ...);
        }

    private:
        const CallLoggingNullDevice& m_Device;
        DeviceCall m_Call;
    };
    // For overrides that replace the null device's behaviour.
    template <class... TArguments>
    void Log(const char* name, const TArguments&... arguments) const
    {
        CallRecord(*this, name).Add(arguments...);
    }

    // A call logged with argument bytes the override collected itself.
    void LogBytes(const char* name, std::vector<std::uint8_t> bytes) const;

    // One argument: a buffer by what AppendBuffer says of it, anything else as AppendArgument.
    template <class T>
    void AppendValue(std::vector<std::uint8_t>& out, const T& value) const
    {
        if constexpr (std::is_convertible_v<T, const GfxBuffer*> && std::is_pointer_v<T>)
            AppendBuffer(out, value);
        else
            AppendArgument(out, value);
    }
    // A buffer argument: whether it is null.
    virtual void AppendBuffer(std::vector<std::uint8_t>& out, const GfxBuffer* buffer) const
    {
        out.push_back(buffer != nullptr ? 1 : 0);
    }

    template <class T>
    static void AppendArgument(std::vector<std::uint8_t>& out, const T& value);
    static void AppendBytes(std::vector<std::uint8_t>& out, const void* data, std::size_t size);
    static void AppendRasterState(std::vector<std::uint8_t>& out, const GfxRasterState& state);
    // A surface's descriptor (one 0 byte for none): the same surface in every mode, whichever
    // object carries it.
    static void AppendSurface(std::vector<std::uint8_t>& out, const RenderSurfaceBase* surface);
    static void AppendRenderTargetSetup(std::vector<std::uint8_t>& out, const GfxRenderTargetSetup& setup);

private:
    mutable std::mutex m_LogMutex;
    mutable std::vector<DeviceCall> m_Log;
};

template <class T>
void CallLoggingNullDevice::AppendArgument(std::vector<std::uint8_t>& out, const T& value)
{
    if constexpr (std::is_pointer_v<T>)
    {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
        if constexpr (std::is_same_v<Pointee, DeviceBlendState> || std::is_same_v<Pointee, DeviceDepthState> ||
                      std::is_same_v<Pointee, DeviceStencilState>)
        {
            if (value != nullptr)
                AppendBytes(out, &value->sourceState, sizeof(value->sourceState));
            else
                out.push_back(0);
        }
        else if constexpr (std::is_same_v<Pointee, DeviceRasterState>)
        {
            if (value != nullptr)
                AppendRasterState(out, value->sourceState);
            else
                out.push_back(0);
        }
        else if constexpr (std::is_same_v<Pointee, RenderSurfaceBase>)
            AppendSurface(out, value);
        else if constexpr (std::is_same_v<Pointee, RectInt>)
        {
            if (value != nullptr)
                AppendBytes(out, value, 2 * sizeof(RectInt));
            else
                out.push_back(0);
        }
        else
            out.push_back(value != nullptr ? 1 : 0);
    }
    else if constexpr (std::is_same_v<T, GfxRasterState>)
        AppendRasterState(out, value);
    else if constexpr (std::is_same_v<T, RenderSurfaceHandle>)
        AppendSurface(out, value.object);
    else if constexpr (std::is_same_v<T, GfxRenderTargetSetup>)
        AppendRenderTargetSetup(out, value);
    else if constexpr (IsCompleteType<T>::value)
    {
        if constexpr (std::is_trivially_copyable_v<T>)
            AppendBytes(out, &value, sizeof(T));
    }
}

// A logging null device that records what reaches it. Buffers made through it keep their
// bytes, so writes through BeginBufferWrite succeed unless mapping is refused; the dynamic
// vertex buffer is a TestDynamicVBO; each distinct state description gets its own state
// object; the base's own bodies can be restored where the null device replaces them; the
// device state check answers as configured; a present can take a while, as a slow GPU's.
class RecordingDevice : public CallLoggingNullDevice
{
public:
    RecordingDevice();
    ~RecordingDevice() override;

    using GfxDevice::PresentFrame;

    // Base behaviour instead of the null device's empty bodies.
    bool useBaseInvertProjection = false;
    bool useBaseImmediate = false;
    bool shaderActive = true;
    bool refuseBufferMapping = false;
    // What IsValidState and HandleInvalidState answer.
    bool validState = true;
    bool recoversFromInvalidState = true;
    // Milliseconds each present takes; with a gate, each present first waits for its signal.
    std::atomic<int> presentMilliseconds{0};
    Semaphore* presentGate = nullptr;

    struct BufferWrite
    {
        GfxBuffer* buffer;
        std::size_t bytes;
    };
    std::vector<BufferWrite> endedWrites;
    std::vector<GfxClearFlags> clears;
    ColorRGBAf lastClearColor;
    float lastClearDepth = 0.0f;
    std::uint32_t lastClearStencil = 0;
    std::vector<GfxRenderTargetSetup> renderTargetSetups;
    // Surface creation fails while set; CreateSparseTexture answers the tile size; read-backs
    // answer the result, a screenshot filling its rectangle with the byte.
    bool failSurfaceCreation = false;
    SparseTextureTileSize sparseTileSize;
    std::uint8_t readbackFill = 0x5A;
    bool readbackResult = true;
    const ImageReference* lastReadbackImage = nullptr;
    std::vector<bool> backfaceModes;
    std::vector<std::pair<CbKey, std::vector<std::uint8_t>>> constantBufferUpdates;
    std::vector<std::pair<GfxBuffer*, std::size_t>> computeBufferWrites;
    int presentCount = 0;
    // The reference counts of the shared sheets as they arrived, and the threads that
    // applied shader passes.
    std::vector<std::int32_t> sharedSheetRefCounts;
    // Presents finished so far; any thread.
    std::atomic<int> presentsDone{0};

    TestDynamicVBO& GetTestVBO() { return static_cast<TestDynamicVBO&>(GetDynamicVBO()); }
    // The bytes of a buffer this device made (its initial data, then what was written).
    const std::vector<std::uint8_t>& GetBufferBytes(const GfxBuffer* buffer) const;

    void Clear(GfxClearFlags flags, const ColorRGBAf& color, float depth, std::uint32_t stencil) override;
    void SetInvertProjectionMatrix(bool enable) override;
    void SetBackfaceMode(bool backface) override
    {
        Log("SetBackfaceMode", backface);
        backfaceModes.push_back(backface);
    }
    bool IsShaderActive(ShaderType type) const override
    {
        Log("IsShaderActive", type);
        return shaderActive;
    }
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initData, GfxUpdateBufferFlags flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, std::size_t offset, std::size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, std::size_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    void UpdateConstantBuffer(CbKey key, const void* data, std::size_t size) override;
    // The shader side logged with the contents behind its pointers: texture and sampler
    // records, a sheet's flat form, key arrays, and each stage's prepared values.
    void SetTextures(ShaderType type, int count, const GfxTextureParam* textures) override;
    void SetSamplers(ShaderType type, int count, const GfxSamplerParam* samplers) override;
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    void SetShaderPropertiesShared(const ShaderPropertySheet& properties) override;
    void AdjustInstancingConstantBufferBindings(const CbKey* keys, const CbKey* replacementKeys, std::size_t count,
                                                std::uint32_t instanceCount) override;
    void SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** parameters,
                              const std::uint8_t* const* parameterBuffers) override;
    void SetComputeBufferData(GfxBuffer* buffer, const void* data, std::size_t size, std::size_t offset) override;
    void PresentFrame() override;
    bool IsValidState() override;
    bool HandleInvalidState() override;
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    DynamicVBO* CreateDynamicVBO() override;
    void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) override;

    // Uploads logged with their arguments and the XXH64 of the pixels they were handed (0
    // for none).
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
    void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const std::uint8_t* data,
                                 int dataSize, int dataStride) override;
    SparseTextureTileSize CreateSparseTexture(TextureID texture, int width, int height, GraphicsFormat format,
                                              int mipCount) override;
    bool CaptureScreenshot(int left, int bottom, int width, int height, std::uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                       int destY) override;
    bool CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, RenderTextureFormat format) override;
    bool CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format) override;

    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateBegin(GfxPrimitiveType type, ShaderChannelMask channels) override;
    void ImmediateEnd() override;

    // ---- Buffers, declarations, draws, batching, skinning and compute -------------------
    // Logged with what they name rather than where it lives, so the calls of one script are
    // equal however the objects reached this device: a buffer by its number in this device's
    // creation order (0 for none, 0xFFFFFFFF for one it did not make), its bytes at a draw
    // or write, a declaration by its layout, programs and constant buffers by the handles
    // this device gave them (numbered too), pose buffers by number.
    std::uint32_t GetBufferNumber(const GfxBuffer* buffer) const;
    int vertexDeclarationsMade = 0;
    // Compute buffer reads fill the destination with this byte.
    std::uint8_t computeBufferFill = 0x5A;
    void AppendBuffer(std::vector<std::uint8_t>& out, const GfxBuffer* buffer) const override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags) override;
    void DrawBuffers(GfxBuffer* indexBuffer, int indexStride, const VertexStreamSource* vertexStreams,
                     int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount,
                     VertexDeclaration* vertexDecl, ShaderChannelMask channels) override;
    void DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int vertexStreamCount,
                             VertexDeclaration* vertexDecl, ShaderChannelMask channels, GfxPrimitiveType topology,
                             ComputeBufferID argsBuffer, std::uint32_t argsOffset) override;
    bool BeginDynamicBatching(ShaderChannelMask shaderChannels, ShaderChannelMask batchChannels, std::uint32_t stride,
                              VertexDeclaration* vertexDecl, std::size_t maxVertices, std::size_t maxIndices,
                              GfxPrimitiveType topology) override;
    void DynamicBatchMesh(const Matrix4x4f& matrix, const VertexBufferData& vertices, std::uint32_t firstVertex,
                          std::uint32_t vertexCount, const std::uint16_t* indices, std::uint32_t indexCount,
                          GfxTransformVerticesFlags flags, std::uint32_t defaultColor) override;
    GPUSkinPoseBuffer* CreateGPUSkinPoseBuffer() override;
    void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer) override;
    // Releases the info, as a back end's upload does.
    void UpdateSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, SkinMeshInfo* skin) override;
    void SkinOnGPU(const VertexStreamSource& source, GfxBuffer* skinBuffer, GPUSkinPoseBuffer* poseBuffer,
                   GfxBuffer* destBuffer, int vertexCount, int bonesPerVertex, ShaderChannelMask channels,
                   bool lastThisFrame) override;
    ComputeProgramHandle CreateComputeProgram(const std::uint8_t* code, std::size_t codeSize) override;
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
    void GetComputeBufferData(GfxBuffer* buffer, void* dest, std::size_t size, std::size_t offset) override;

private:
    struct BufferMemory
    {
        const GfxBuffer* buffer;
        std::vector<std::uint8_t> bytes;
        std::uint32_t number;
    };
    std::vector<BufferMemory> m_BufferMemory;
    std::uint32_t m_BuffersMade = 0;
    std::vector<std::unique_ptr<VertexDeclaration>> m_Declarations;
    std::vector<VertexChannelsInfo> m_DeclarationLayouts;
    std::vector<std::unique_ptr<GPUSkinPoseBuffer>> m_PoseBuffers;
    std::uintptr_t m_ComputeHandlesMade = 0;
    std::vector<std::unique_ptr<DeviceBlendState>> m_BlendStates;
    std::vector<std::unique_ptr<DeviceDepthState>> m_DepthStates;
    std::vector<std::unique_ptr<DeviceStencilState>> m_StencilStates;
    std::vector<std::unique_ptr<DeviceRasterState>> m_RasterStates;
};
} // namespace gfxtest
