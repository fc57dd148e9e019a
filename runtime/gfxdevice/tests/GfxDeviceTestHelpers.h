#pragma once
// Shared pieces of the device tests: a fixture with the runtime started, the stand-ins reset
// and the fakes of the services above the device installed (FakeDeviceServices.h), an
// injected command line, a dynamic vertex buffer over CPU memory that records its chunks, and
// a null device that records what reaches it and keeps buffer memory, so the base operations
// can be watched through the interface.

#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/MeshServicesStandIn.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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

// Chunks in CPU memory; every release and draw is recorded.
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

protected:
    bool GetChunkImpl(const ChunkRecord& request, DynamicVBOChunkHandle& handle) override;
    void ReleaseChunkImpl(const DynamicVBOChunkHandle& handle, const ChunkRecord& record) override;
    void DrawChunkImpl(const DynamicVBOChunkHandle& handle, const ChunkRecord& record, ShaderChannelMask,
                       ShaderChannelMask, VertexDeclaration*, const DrawParams& params) override;

private:
    struct Memory
    {
        std::uint32_t chunkId;
        std::vector<std::uint8_t> vertices;
        std::vector<std::uint8_t> indices;
    };
    std::vector<Memory> m_Memory;
};

// A null device that records what reaches it. Buffers made through it keep their bytes, so
// writes through BeginBufferWrite succeed unless mapping is refused; the dynamic vertex
// buffer is a TestDynamicVBO; the base's own bodies can be restored where the null device
// replaces them.
class RecordingDevice : public GfxDeviceNull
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
    std::vector<bool> backfaceModes;
    std::vector<std::pair<CbKey, std::vector<std::uint8_t>>> constantBufferUpdates;
    std::vector<std::pair<GfxBuffer*, std::size_t>> computeBufferWrites;
    int presentCount = 0;

    TestDynamicVBO& GetTestVBO() { return static_cast<TestDynamicVBO&>(GetDynamicVBO()); }
    // The bytes of a buffer this device made (its initial data, then what was written).
    const std::vector<std::uint8_t>& GetBufferBytes(const GfxBuffer* buffer) const;

    void Clear(GfxClearFlags flags, const ColorRGBAf& color, float depth, std::uint32_t stencil) override;
    void SetInvertProjectionMatrix(bool enable) override;
    void SetBackfaceMode(bool backface) override { backfaceModes.push_back(backface); }
    bool IsShaderActive(ShaderType) const override { return shaderActive; }
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initData, GfxUpdateBufferFlags flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, std::size_t offset, std::size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, std::size_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    void UpdateConstantBuffer(CbKey key, const void* data, std::size_t size) override;
    void SetComputeBufferData(GfxBuffer* buffer, const void* data, std::size_t size, std::size_t offset) override;
    void PresentFrame() override { ++presentCount; }
    DynamicVBO* CreateDynamicVBO() override;
    void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) override;

    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateBegin(GfxPrimitiveType type, ShaderChannelMask channels) override;
    void ImmediateEnd() override;

private:
    struct BufferMemory
    {
        const GfxBuffer* buffer;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<BufferMemory> m_BufferMemory;
};
} // namespace gfxtest
