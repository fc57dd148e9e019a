#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"

#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ScalableBufferManager.h"
#include "runtime/gfxdevice/tests/FakeDeviceServices.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Argv.h"

#include <cstring>

namespace gfxtest
{
void GfxDeviceTest::SetUp()
{
    plenxtest::RuntimeTest::SetUp();
    ResetGraphicsCaps();
    g_ForcedGfxRenderer = -1;
    g_ForcedGLLevel = 0;
    g_ForcedGfxThreadingMode = kGfxThreadingModeNotForced;
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    InstallFakeDeviceServices();
    SetIVRDevice(nullptr);
}

void GfxDeviceTest::TearDown()
{
    DestroyGfxDevice();
    SetRealGfxDevice(nullptr);
    SetGfxDevice(nullptr);
    RemoveFakeDeviceServices();
    plenxtest::RuntimeTest::TearDown();
}

ScopedMainDevice::ScopedMainDevice(GfxDevice& device)
{
    SetGfxDevice(&device);
}

ScopedMainDevice::~ScopedMainDevice()
{
    SetGfxDevice(nullptr);
}

namespace
{
// As the quality settings' own query: without settings in their slot, one sync per frame.
int SlotQualityVSyncCount()
{
    const auto* quality =
        static_cast<const FakeQualitySettings*>(GetManagerPtrFromContext(ManagerContext::kQualitySettings));
    return quality != nullptr ? quality->m_CurrentVSyncCount : 1;
}
} // namespace

ScopedSettings::ScopedSettings()
    : player(kMemDefault, kProduceOnMainThread), build(kMemDefault, kProduceOnMainThread),
      quality(kMemDefault, kProduceOnMainThread)
{
    player.usePlayerLog = false;
    SetManagerPtrInContext(ManagerContext::kPlayerSettings, &player);
    SetManagerPtrInContext(ManagerContext::kBuildSettings, &build);
    SetManagerPtrInContext(ManagerContext::kQualitySettings, &quality);
    SetQualityVSyncCountQuery(SlotQualityVSyncCount);
}

ScopedSettings::~ScopedSettings()
{
    SetQualityVSyncCountQuery(nullptr);
    SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);
    SetManagerPtrInContext(ManagerContext::kBuildSettings, nullptr);
    SetManagerPtrInContext(ManagerContext::kQualitySettings, nullptr);
}

CommandLine::CommandLine(const std::vector<const char*>& args) : m_Strings(args.begin(), args.end())
{
    m_Strings.insert(m_Strings.begin(), "/path/to/player");
    for (const std::string& s : m_Strings)
        m_Argv.push_back(s.c_str());
    m_Argv.push_back(nullptr);
    SetupArgv(static_cast<int>(m_Strings.size()), m_Argv.data());
}

CommandLine::~CommandLine()
{
    SetupArgv(0, nullptr);
    SetStackTraceLogType(kStackTraceLogScriptOnly);
    SetStackTraceLogType(kLogTypeLog, kStackTraceLogNone);
}

// ---- TestDynamicVBO -----------------------------------------------------------------

bool TestDynamicVBO::GetChunkImpl(const ChunkRecord& request, DynamicVBOChunkHandle& handle)
{
    ++chunksRequested;
    releasesAtLastChunk = releases.size();
    lastVertexStride = request.vertexStride;
    lastIndexStride = request.indexStride;
    lastVertexCount = request.vertexCount;
    lastIndexCount = request.indexCount;
    if (failNextChunks > 0)
    {
        --failNextChunks;
        return false;
    }
    Memory memory = {handle.chunkId,
                     std::vector<std::uint8_t>(static_cast<std::size_t>(request.vertexStride) * request.vertexCount),
                     std::vector<std::uint8_t>(static_cast<std::size_t>(request.indexStride) * request.indexCount)};
    for (Memory& existing : m_Memory)
        if (existing.chunkId == handle.chunkId)
            existing = Memory{};
    m_Memory.push_back(std::move(memory));
    Memory& stored = m_Memory.back();
    handle.vertexData = stored.vertices.empty() ? nullptr : stored.vertices.data();
    handle.indexData = stored.indices.empty() ? nullptr : reinterpret_cast<std::uint16_t*>(stored.indices.data());
    return true;
}

void TestDynamicVBO::ReleaseChunkImpl(const DynamicVBOChunkHandle& handle, const ChunkRecord& record)
{
    releases.push_back(Release{handle.chunkId, record.vertexCount, record.indexCount});
}

void TestDynamicVBO::DrawChunkImpl(const DynamicVBOChunkHandle& handle, const ChunkRecord& record,
                                   ShaderChannelMask, ShaderChannelMask, VertexDeclaration*, const DrawParams& params)
{
    Draw draw = {handle.chunkId, record.topology, params.vertexCount, params.indexCount, {}};
    for (const Memory& memory : m_Memory)
        if (memory.chunkId == handle.chunkId && !memory.vertices.empty())
            draw.vertices.assign(memory.vertices.begin(),
                                 memory.vertices.begin() +
                                     static_cast<std::ptrdiff_t>(static_cast<std::size_t>(record.vertexCount) * record.vertexStride));
    draws.push_back(std::move(draw));
}

// ---- RecordingDevice ----------------------------------------------------------------

RecordingDevice::RecordingDevice() : GfxDeviceNull(kMemGfxDevice)
{
}

RecordingDevice::~RecordingDevice()
{
    // Ends open geometry-job writes while this device's overrides still answer.
    OnDelete();
    CleanupSharedBuffers();
}

const std::vector<std::uint8_t>& RecordingDevice::GetBufferBytes(const GfxBuffer* buffer) const
{
    static const std::vector<std::uint8_t> kNone;
    for (const BufferMemory& memory : m_BufferMemory)
        if (memory.buffer == buffer)
            return memory.bytes;
    return kNone;
}

void RecordingDevice::Clear(GfxClearFlags flags, const ColorRGBAf& color, float depth, std::uint32_t stencil)
{
    clears.push_back(flags);
    lastClearColor = color;
    lastClearDepth = depth;
    lastClearStencil = stencil;
}

void RecordingDevice::SetInvertProjectionMatrix(bool enable)
{
    if (useBaseInvertProjection)
        GfxDevice::SetInvertProjectionMatrix(enable);
}

GfxBuffer* RecordingDevice::CreateBuffer(const GfxBufferDesc& desc, const void* initData, GfxUpdateBufferFlags flags)
{
    GfxBuffer* buffer = GfxDeviceNull::CreateBuffer(desc, initData, flags);
    BufferMemory memory = {buffer, std::vector<std::uint8_t>(static_cast<std::size_t>(desc.size))};
    if (initData != nullptr && desc.size != 0)
        std::memcpy(memory.bytes.data(), initData, static_cast<std::size_t>(desc.size));
    m_BufferMemory.push_back(std::move(memory));
    return buffer;
}

void* RecordingDevice::BeginBufferWrite(GfxBuffer* buffer, std::size_t offset, std::size_t size)
{
    if (refuseBufferMapping)
        return nullptr;
    for (BufferMemory& memory : m_BufferMemory)
        if (memory.buffer == buffer && offset + size <= memory.bytes.size())
            return memory.bytes.data() + offset;
    return nullptr;
}

void RecordingDevice::EndBufferWrite(GfxBuffer* buffer, std::size_t bytesWritten)
{
    endedWrites.push_back(BufferWrite{buffer, bytesWritten});
}

void RecordingDevice::DeleteBuffer(GfxBuffer* buffer)
{
    for (std::size_t i = 0; i < m_BufferMemory.size(); ++i)
        if (m_BufferMemory[i].buffer == buffer)
        {
            m_BufferMemory.erase(m_BufferMemory.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    GfxDeviceNull::DeleteBuffer(buffer);
}

void RecordingDevice::UpdateConstantBuffer(CbKey key, const void* data, std::size_t size)
{
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    constantBufferUpdates.emplace_back(key, std::vector<std::uint8_t>(bytes, bytes + size));
}

void RecordingDevice::SetComputeBufferData(GfxBuffer* buffer, const void*, std::size_t size, std::size_t)
{
    computeBufferWrites.emplace_back(buffer, size);
}

DynamicVBO* RecordingDevice::CreateDynamicVBO()
{
    return PLX_NEW(TestDynamicVBO, kMemGfxDevice)();
}

void RecordingDevice::SetRenderTargetsImpl(const GfxRenderTargetSetup& setup)
{
    renderTargetSetups.push_back(setup);
    GfxDeviceNull::SetRenderTargetsImpl(setup);
}

void RecordingDevice::ImmediateVertex(float x, float y, float z)
{
    if (useBaseImmediate)
        GfxDevice::ImmediateVertex(x, y, z);
}

void RecordingDevice::ImmediateBegin(GfxPrimitiveType type, ShaderChannelMask channels)
{
    if (useBaseImmediate)
        GfxDevice::ImmediateBegin(type, channels);
}

void RecordingDevice::ImmediateEnd()
{
    if (useBaseImmediate)
        GfxDevice::ImmediateEnd();
}
} // namespace gfxtest
