/*
 * Provides the fixtures, scoped helpers and recording fakes that graphics device tests are built
 * on. GfxDeviceTest resets the global renderer, capability and threading state and installs fake
 * services before each test, then tears everything down in reverse order. The Scoped* and
 * CommandLine helpers put a device, settings managers or an argument list in place for one scope
 * and clear them on destruction. TestDynamicVBO and RecordingDevice stand in for real GPU objects:
 * they keep their own copies of vertex and buffer memory and log each call as a name plus a byte
 * serialization of its arguments. In those logs, buffers, pose buffers and vertex declarations
 * appear as creation numbers or layouts rather than addresses.
 */
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"

#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"

#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ScalableBufferManager.h"
#include "runtime/gfxdevice/tests/FakeDeviceServices.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/XXHash.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace gfxtest
{
// Every test starts from the same globals: default caps, no forced renderer or GL level, direct
// threading, fake services installed and no VR device. The base RuntimeTest is set up first.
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

// Undoes SetUp in reverse order. The device is destroyed while the fake services it was created
// with are still installed, and the base teardown runs last.
void GfxDeviceTest::TearDown()
{
    DestroyGfxDevice();
    SetRealGfxDevice(nullptr);
    SetGfxDevice(nullptr);
    RemoveFakeDeviceServices();
    plenxtest::RuntimeTest::TearDown();
}

// Makes the given device the main one for the scope without taking ownership. The destructor sets
// null, not whatever device was current before.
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
    // The slot's object is read as a FakeQualitySettings. While a ScopedSettings is alive, the
    // slot holds its quality member.
    const auto* quality =
        static_cast<const FakeQualitySettings*>(GetManagerPtrFromContext(ManagerContext::kQualitySettings));
    return quality != nullptr ? quality->m_CurrentVSyncCount : 1;
}
} // namespace

// Registers the three settings objects in their context slots and routes vsync-count queries
// through the quality slot. Both the registration and the query are removed again in the
// destructor.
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
    // The query is removed before the slots are cleared, the reverse of the constructor's order.
    SetQualityVSyncCountQuery(nullptr);
    SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);
    SetManagerPtrInContext(ManagerContext::kBuildSettings, nullptr);
    SetManagerPtrInContext(ManagerContext::kQualitySettings, nullptr);
}

// m_Strings owns copies of the arguments, and m_Argv points into them. Example: {"-a", "-b"} gives
// argc 3 and argv = {program path, "-a", "-b", nullptr}.
CommandLine::CommandLine(const std::vector<const char*>& args) : m_Strings(args.begin(), args.end())
{
    // The program path is inserted before any c_str() pointer is taken. Inserting after m_Argv is
    // filled would move the strings and leave argv dangling.
    m_Strings.insert(m_Strings.begin(), "/path/to/player");
    for (const std::string& s : m_Strings)
        m_Argv.push_back(s.c_str());
    // The trailing null terminates argv but is not counted in the argc passed below.
    m_Argv.push_back(nullptr);
    SetupArgv(static_cast<int>(m_Strings.size()), m_Argv.data());
}

CommandLine::~CommandLine()
{
    // Afterwards stack trace logging is left at script-only for every log type except plain logs,
    // which get none.
    SetupArgv(0, nullptr);
    SetStackTraceLogType(kStackTraceLogScriptOnly);
    SetStackTraceLogType(kLogTypeLog, kStackTraceLogNone);
}

// ---- TestDynamicVBO -----------------------------------------------------------------

bool TestDynamicVBO::GetChunk(std::uint32_t vertexStride, std::uint32_t maxVertices, std::uint32_t indexStride,
                              std::uint32_t maxIndices, GfxPrimitiveType primitive, DynamicVBOChunkHandle* outHandle)
{
    // releasesAtLastChunk lets a test tell which releases came after the most recent chunk
    // request.
    ++chunksRequested;
    releasesAtLastChunk = releases.size();
    lastVertexStride = vertexStride;
    lastIndexStride = indexStride;
    lastVertexCount = maxVertices;
    lastIndexCount = maxIndices;
    // Consumes one pending failure. Example: with failNextChunks = 2, the next two requests set
    // m_FailCurrent, which makes AllocateVB and AllocateIB return null; the third request
    // succeeds.
    m_FailCurrent = failNextChunks > 0;
    if (m_FailCurrent)
        --failNextChunks;
    return DynamicVBO::GetChunk(vertexStride, maxVertices, indexStride, maxIndices, primitive, outHandle);
}

void TestDynamicVBO::ReleaseChunk(DynamicVBOChunkHandle& handle, std::uint32_t vertexCount, std::uint32_t indexCount)
{
    // Recorded before the base release runs, while m_ChunkInUse and the handle still describe the
    // chunk being released.
    if (m_ChunkInUse && IsHandleValid(handle))
        releases.push_back(Release{handle.chunkId, vertexCount, indexCount});
    DynamicVBO::ReleaseChunk(handle, vertexCount, indexCount);
}

DynamicVBOChunk* TestDynamicVBO::HandleToChunk(const DynamicVBOChunkHandle& handle, bool create)
{
    // m_Chunks and m_Memory are resized together, so a chunk id always indexes both. Example: with
    // 2 chunks and create set, id 4 grows both vectors to 5 entries. An id of 0xFFFFFFFF is never
    // created.
    if (handle.chunkId >= m_Chunks.size())
    {
        if (!create || handle.chunkId == 0xFFFFFFFFu)
            return nullptr;
        m_Chunks.resize(handle.chunkId + 1);
        m_Memory.resize(handle.chunkId + 1);
    }
    return &m_Chunks[handle.chunkId];
}

void* TestDynamicVBO::AllocateVB(std::size_t bytes, DynamicVBOChunkHandle& handle)
{
    if (m_FailCurrent)
        return nullptr;
    // Each vertex allocation replaces the chunk's Memory, dropping any earlier index bytes. Index
    // allocation keeps an existing Memory, so allocating vertices and then indices leaves both in
    // one Memory, whereas the reverse order loses the indices.
    std::unique_ptr<Memory>& memory = m_Memory[handle.chunkId];
    memory = std::make_unique<Memory>();
    memory->vertices.resize(bytes);
    return memory->vertices.data();
}

void* TestDynamicVBO::AllocateIB(std::size_t bytes, DynamicVBOChunkHandle& handle)
{
    if (m_FailCurrent)
        return nullptr;
    std::unique_ptr<Memory>& memory = m_Memory[handle.chunkId];
    if (memory == nullptr)
        memory = std::make_unique<Memory>();
    memory->indices.resize(bytes);
    return memory->indices.data();
}

void TestDynamicVBO::DrawChunkInternal(const DynamicVBOChunkHandle& handle, ShaderChannelMask, ShaderChannelMask,
                                       VertexDeclaration*, DrawBuffersRange* ranges, int rangeCount, std::uint32_t,
                                       std::uint32_t)
{
    // Each range becomes one Draw. Every draw copies the chunk's first vertexCount × vertexStride
    // bytes (for example 3 × 24 = 72 bytes), whatever offset the range has, and index bytes are
    // not copied.
    const DynamicVBOChunk& chunk = m_Chunks[handle.chunkId];
    const Memory* memory = m_Memory[handle.chunkId].get();
    for (int i = 0; i < rangeCount; ++i)
    {
        Draw draw = {handle.chunkId, ranges[i].topology, ranges[i].vertexCount, ranges[i].indexCount, {}};
        if (memory != nullptr && !memory->vertices.empty())
            draw.vertices.assign(memory->vertices.begin(),
                                 memory->vertices.begin() +
                                     static_cast<std::ptrdiff_t>(static_cast<std::size_t>(chunk.vertexCount) * chunk.vertexStride));
        draws.push_back(std::move(draw));
    }
}

// ---- CallLoggingNullDevice -----------------------------------------------------------

std::ostream& operator<<(std::ostream& out, const DeviceCall& call)
{
    // Each argument byte prints as two lowercase hex digits, high nibble first. Example: name
    // "Clear" with bytes {0x1A, 0x05} prints as Clear(1a05).
    static const char kHex[] = "0123456789abcdef";
    out << call.name << '(';
    for (std::uint8_t byte : call.arguments)
        out << kHex[byte >> 4] << kHex[byte & 15];
    return out << ')';
}

CallLoggingNullDevice::CallRecord::~CallRecord()
{
    // The call is appended when the record goes out of scope. If logging is off at that moment,
    // the call is dropped.
    if (!m_Device.logCalls.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(m_Device.m_LogMutex);
    m_Device.m_Log.push_back(std::move(m_Call));
}

void CallLoggingNullDevice::LogBytes(const char* name, std::vector<std::uint8_t> bytes) const
{
    // The flag is checked before locking, so disabled logging costs no lock and no copy.
    if (!logCalls.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(m_LogMutex);
    m_Log.push_back(DeviceCall{name, std::move(bytes)});
}

std::vector<DeviceCall> CallLoggingNullDevice::GetCallLog() const
{
    // Returns a copy taken under the lock, so a test can read the log while other threads keep
    // appending.
    std::lock_guard<std::mutex> lock(m_LogMutex);
    return m_Log;
}

void CallLoggingNullDevice::ClearCallLog()
{
    std::lock_guard<std::mutex> lock(m_LogMutex);
    m_Log.clear();
}

void CallLoggingNullDevice::AppendBytes(std::vector<std::uint8_t>& out, const void* data, std::size_t size)
{
    // Bytes are appended in memory order, so multi-byte values appear in host byte order.
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

void CallLoggingNullDevice::AppendRasterState(std::vector<std::uint8_t>& out, const GfxRasterState& state)
{
    // Field by field, so any padding in GfxRasterState stays out of the log. SameRaster compares
    // exactly these four fields.
    AppendBytes(out, &state.cullMode, sizeof(state.cullMode));
    AppendBytes(out, &state.depthBias, sizeof(state.depthBias));
    AppendBytes(out, &state.slopeScaledDepthBias, sizeof(state.slopeScaledDepthBias));
    AppendBytes(out, &state.depthClip, sizeof(state.depthClip));
}

void CallLoggingNullDevice::AppendSurface(std::vector<std::uint8_t>& out, const RenderSurfaceBase* surface)
{
    if (surface == nullptr)
    {
        // A null surface is logged as a single zero byte.
        out.push_back(0);
        return;
    }
    // Field by field: the descriptor has no padding, but a back end's may follow.
    AppendBytes(out, &surface->textureID, sizeof(surface->textureID));
    AppendBytes(out, &surface->width, sizeof(surface->width));
    AppendBytes(out, &surface->height, sizeof(surface->height));
    AppendBytes(out, &surface->depth, sizeof(surface->depth));
    AppendBytes(out, &surface->samples, sizeof(surface->samples));
    AppendBytes(out, &surface->flags, sizeof(surface->flags));
    AppendBytes(out, &surface->dim, sizeof(surface->dim));
    // The load and store actions and the two flags are pushed as one byte each.
    out.push_back(surface->loadAction);
    out.push_back(surface->storeAction);
    out.push_back(surface->colorSurface ? 1 : 0);
    out.push_back(surface->backBuffer ? 1 : 0);
}

void CallLoggingNullDevice::AppendRenderTargetSetup(std::vector<std::uint8_t>& out, const GfxRenderTargetSetup& setup)
{
    // Every slot of the color array is written, including slots past colorCount; empty slots are
    // logged as null surfaces.
    for (const RenderSurfaceBase* color : setup.color)
        AppendSurface(out, color);
    AppendSurface(out, setup.depth);
    AppendBytes(out, &setup.colorCount, sizeof(setup.colorCount));
    AppendBytes(out, &setup.mipLevel, sizeof(setup.mipLevel));
    AppendBytes(out, &setup.cubemapFace, sizeof(setup.cubemapFace));
    AppendBytes(out, &setup.depthSlice, sizeof(setup.depthSlice));
    AppendBytes(out, &setup.flags, sizeof(setup.flags));
    // colorLoadAction and colorStoreAction are arrays, so their whole size is appended.
    AppendBytes(out, setup.colorLoadAction, sizeof(setup.colorLoadAction));
    AppendBytes(out, setup.colorStoreAction, sizeof(setup.colorStoreAction));
    out.push_back(setup.depthLoadAction);
    out.push_back(setup.depthStoreAction);
}

// ---- RecordingDevice ----------------------------------------------------------------

namespace
{
// The state object made for an equal description, or a new one.
template <class TDeviceState, class TState>
TDeviceState* FindOrAddState(std::vector<std::unique_ptr<TDeviceState>>& states, const TState& state,
                             bool (*equal)(const TState&, const TState&))
{
    // Linear search over the states made so far. An equal description returns the same object,
    // which the vector owns until the device is destroyed.
    for (const std::unique_ptr<TDeviceState>& existing : states)
        if (equal(existing->sourceState, state))
            return existing.get();
    states.push_back(std::make_unique<TDeviceState>());
    states.back()->sourceState = state;
    return states.back().get();
}
template <class TState>
bool SameBytes(const TState& a, const TState& b)
{
    // Compares the whole object representation, so two descriptions match only if every byte,
    // padding included, is equal.
    return std::memcmp(&a, &b, sizeof(TState)) == 0;
}
bool SameRaster(const GfxRasterState& a, const GfxRasterState& b)
{
    return a.cullMode == b.cullMode && a.depthBias == b.depthBias && a.slopeScaledDepthBias == b.slopeScaledDepthBias &&
           a.depthClip == b.depthClip;
}
} // namespace

RecordingDevice::RecordingDevice() : CallLoggingNullDevice(kMemGfxDevice)
{
    // As the OpenGL and Metal back ends: passes arrive with prepared values.
    SetTakesThreadableShaders(true);
}

RecordingDevice::~RecordingDevice()
{
    // Ends open geometry-job writes while this device's overrides still answer.
    OnDelete();
    CleanupSharedBuffers();
}

// Unknown buffers get a shared empty vector. The returned reference is into m_BufferMemory, so
// creating or deleting a buffer can invalidate it.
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
    // clears keeps every flag set in order, while the last* fields keep only the most recent
    // values.
    Log("Clear", flags, color, depth, stencil);
    clears.push_back(flags);
    lastClearColor = color;
    lastClearDepth = depth;
    lastClearStencil = stencil;
}

void RecordingDevice::SetInvertProjectionMatrix(bool enable)
{
    Log("SetInvertProjectionMatrix", enable);
    // The base projection handling runs only when useBaseInvertProjection is set; otherwise the
    // call is only logged.
    if (useBaseInvertProjection)
        GfxDevice::SetInvertProjectionMatrix(enable);
}

GfxBuffer* RecordingDevice::CreateBuffer(const GfxBufferDesc& desc, const void* initData, GfxUpdateBufferFlags flags)
{
    GfxBuffer* buffer = GfxDeviceNull::CreateBuffer(desc, initData, flags);
    // The copy is zero-filled to desc.size. Numbers start at 1 because GetBufferNumber reserves 0
    // for null and 0xFFFFFFFF for buffers this device does not know.
    BufferMemory memory = {buffer, std::vector<std::uint8_t>(static_cast<std::size_t>(desc.size)), ++m_BuffersMade};
    if (initData != nullptr && desc.size != 0)
        std::memcpy(memory.bytes.data(), initData, static_cast<std::size_t>(desc.size));
    // The description field by field (its padding is nobody's), then the data.
    std::vector<std::uint8_t> bytes;
    AppendArgument(bytes, desc.size);
    AppendArgument(bytes, desc.target);
    AppendArgument(bytes, desc.mode);
    AppendArgument(bytes, desc.internalUse);
    AppendArgument(bytes, desc.stride);
    AppendArgument(bytes, desc.computeBufferID);
    AppendArgument(bytes, initData != nullptr);
    AppendArgument(bytes, flags);
    // The full copy goes into the log, which is all zeros when there was no initial data.
    AppendBytes(bytes, memory.bytes.data(), memory.bytes.size());
    m_BufferMemory.push_back(std::move(memory));
    LogBytes("CreateBuffer", std::move(bytes));
    return buffer;
}

void* RecordingDevice::BeginBufferWrite(GfxBuffer* buffer, std::size_t offset, std::size_t size)
{
    Log("BeginBufferWrite", buffer, offset, size);
    // A write is mapped only if offset + size fits in the copy. Example: in a 64-byte buffer,
    // offset 48 with size 16 maps, but size 17 returns null.
    if (refuseBufferMapping)
        return nullptr;
    for (BufferMemory& memory : m_BufferMemory)
        if (memory.buffer == buffer && offset + size <= memory.bytes.size())
            return memory.bytes.data() + offset;
    return nullptr;
}

void RecordingDevice::EndBufferWrite(GfxBuffer* buffer, std::size_t bytesWritten)
{
    // The log holds the whole buffer after the write, not just the bytes written. An unknown
    // buffer logs as 0xFFFFFFFF with no contents.
    std::vector<std::uint8_t> bytes;
    AppendBuffer(bytes, buffer);
    AppendArgument(bytes, bytesWritten);
    const std::vector<std::uint8_t>& contents = GetBufferBytes(buffer);
    AppendBytes(bytes, contents.data(), contents.size());
    LogBytes("EndBufferWrite", std::move(bytes));
    endedWrites.push_back(BufferWrite{buffer, bytesWritten});
}

void RecordingDevice::DeleteBuffer(GfxBuffer* buffer)
{
    Log("DeleteBuffer", buffer);
    // Only the copy is removed, so the other buffers keep their numbers. A later buffer at the
    // same address gets a new number.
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
    Log("UpdateConstantBuffer", key, data, size);
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    // Null data is stored as an empty vector, although the given size is still logged.
    constantBufferUpdates.emplace_back(key, bytes != nullptr ? std::vector<std::uint8_t>(bytes, bytes + size)
                                                             : std::vector<std::uint8_t>());
}

void RecordingDevice::SetTextures(ShaderType type, int count, const GfxTextureParam* textures)
{
    std::vector<std::uint8_t> bytes;
    AppendArgument(bytes, type);
    AppendArgument(bytes, count);
    // Each texture parameter is written field by field rather than as raw struct bytes.
    for (int i = 0; i < count; ++i)
    {
        AppendArgument(bytes, textures[i].textureIndex);
        AppendArgument(bytes, textures[i].samplerIndex);
        AppendArgument(bytes, textures[i].multisampled);
        AppendArgument(bytes, textures[i].texture);
    }
    LogBytes("SetTextures", std::move(bytes));
}

void RecordingDevice::SetSamplers(ShaderType type, int count, const GfxSamplerParam* samplers)
{
    std::vector<std::uint8_t> bytes;
    AppendArgument(bytes, type);
    AppendArgument(bytes, count);
    // Sampler parameters are appended as raw struct bytes.
    if (count > 0)
        AppendBytes(bytes, samplers, static_cast<std::size_t>(count) * sizeof(GfxSamplerParam));
    LogBytes("SetSamplers", std::move(bytes));
}

namespace
{
std::vector<std::uint8_t> FlatSheet(const ShaderPropertySheet& properties)
{
    // Sized by GetSerializeSize before SerializeTo writes into the buffer.
    std::vector<std::uint8_t> bytes(properties.GetSerializeSize());
    properties.SerializeTo(bytes.data());
    return bytes;
}
} // namespace

void RecordingDevice::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    LogBytes("SetShaderPropertiesCopied", FlatSheet(properties));
}

void RecordingDevice::SetShaderPropertiesShared(const ShaderPropertySheet& properties)
{
    // Records the sheet's reference count as it is when the device receives it.
    sharedSheetRefCounts.push_back(properties.GetRefCount());
    LogBytes("SetShaderPropertiesShared", FlatSheet(properties));
}

void RecordingDevice::AdjustInstancingConstantBufferBindings(const CbKey* keys, const CbKey* replacementKeys,
                                                             std::size_t count, std::uint32_t instanceCount)
{
    std::vector<std::uint8_t> bytes;
    AppendArgument(bytes, count);
    // With a count of zero, the key arrays are not read.
    if (count != 0)
    {
        AppendBytes(bytes, keys, count * sizeof(CbKey));
        AppendBytes(bytes, replacementKeys, count * sizeof(CbKey));
    }
    AppendArgument(bytes, instanceCount);
    LogBytes("AdjustInstancingConstantBufferBindings", std::move(bytes));
}

namespace
{
// The bytes a prepared buffer of the layout takes (GpuProgramParameters.h gives its form):
// the maximum size leaves room for the largest records, and what follows is not the stage's.
std::size_t PreparedSize(const GpuProgramParameters& parameters, const std::uint8_t* values)
{
    // Walks the prepared buffer one 32-bit word at a time; memcpy keeps unaligned reads well
    // defined.
    const std::uint8_t* p = values;
    auto word = [&p]() {
        std::uint32_t value;
        std::memcpy(&value, p, 4);
        p += 4;
        return value;
    };
    auto valueBlock = [&](std::uint32_t floats, std::uint32_t vectors) {
        // A value block is a list of headers ending at kValueBlockTerminator, each followed by its
        // values.
        for (std::uint32_t header = word(); header != GpuProgramParameters::kValueBlockTerminator; header = word())
        {
            // The low 16 bits give the first position and the high 16 bits the count. Example:
            // with 2 floats and 3 vectors, header 0x00020004 has position 4, which is below 5, so
            // it skips 2 × 16 = 32 bytes.
            const std::uint32_t position = header & 0xFFFFu;
            const std::size_t element = position < floats ? 4 : position < floats + vectors ? 16 : 64;
            p += (header >> 16) * element;
        }
    };
    valueBlock(parameters.GetFloatCount(), parameters.GetVectorCount());
    for (const GpuProgramParameters::ConstantBuffer& block : parameters.GetConstantBuffers())
    {
        // A non-ordinary constant buffer takes a single word; an ordinary one carries its own
        // value block, sized by its own float and vector counts.
        if (block.m_Kind != GpuProgramParameters::kCBOrdinary)
            p += 4;
        else
            valueBlock(block.m_FloatCount, block.m_VectorCount);
    }
    // A count word followed by that many 16-byte records.
    p += 16 * static_cast<std::size_t>(word());
    // Word pairs until a 0xFFFFFFFF word: each non-terminating word is followed by one more word.
    while (word() != 0xFFFFFFFFu)
        p += 4;
    // A final count word followed by that many 8-byte records. The result is the distance walked
    // from the start.
    p += 8 * static_cast<std::size_t>(word());
    return static_cast<std::size_t>(p - values);
}
} // namespace

void RecordingDevice::SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** parameters,
                                           const std::uint8_t* const* parameterBuffers)
{
    std::vector<std::uint8_t> bytes;
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        // Programs by address: the same objects reach the device in every mode.
        AppendArgument(bytes, reinterpret_cast<std::uintptr_t>(programs[stage]));
        AppendArgument(bytes, reinterpret_cast<std::uintptr_t>(parameters[stage]));
        // Prepared values are logged only when a stage has both a layout and a buffer, and only as
        // many bytes as PreparedSize walks.
        if (parameters[stage] != nullptr && parameterBuffers[stage] != nullptr)
            AppendBytes(bytes, parameterBuffers[stage], PreparedSize(*parameters[stage], parameterBuffers[stage]));
    }
    LogBytes("SetShadersThreadable", std::move(bytes));
}

void RecordingDevice::SetComputeBufferData(GfxBuffer* buffer, const void* data, std::size_t size, std::size_t offset)
{
    std::vector<std::uint8_t> bytes;
    AppendBuffer(bytes, buffer);
    AppendArgument(bytes, size);
    AppendArgument(bytes, offset);
    // Null data logs only the size and offset, but the write is still recorded in
    // computeBufferWrites.
    if (data != nullptr)
        AppendBytes(bytes, data, size);
    LogBytes("SetComputeBufferData", std::move(bytes));
    computeBufferWrites.emplace_back(buffer, size);
}

DynamicVBO* RecordingDevice::CreateDynamicVBO()
{
    Log("CreateDynamicVBO");
    // Each call returns a new TestDynamicVBO, so a test can inspect its requests, releases and
    // draws through the returned pointer.
    return PLX_NEW(TestDynamicVBO, kMemGfxDevice)();
}

void RecordingDevice::SetRenderTargetsImpl(const GfxRenderTargetSetup& setup)
{
    // Recorded here, then forwarded so the base class still logs the call.
    renderTargetSetups.push_back(setup);
    CallLoggingNullDevice::SetRenderTargetsImpl(setup);
}

void RecordingDevice::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    namedSurfaces.push_back(surface);
    CallLoggingNullDevice::SetRenderSurfaceName(surface, name);
}

namespace
{
std::uint64_t PixelsHash(const void* data, std::size_t size)
{
    // Pixels are logged as a 64-bit hash with seed 0 instead of their bytes; null data hashes to
    // 0.
    return data != nullptr ? XXH64(data, size, 0) : 0;
}
} // namespace

void RecordingDevice::UploadTexture2D(TextureID texture, TextureDimension dim, const std::uint8_t* data, int dataSize,
                                      int width, int height, GraphicsFormat format, int mipCount,
                                      TextureUploadFlags uploadFlags, TextureUsageMode usageMode)
{
    Log("UploadTexture2D", texture, dim, dataSize, width, height, format, mipCount, uploadFlags, usageMode,
        PixelsHash(data, static_cast<std::size_t>(dataSize)));
}

void RecordingDevice::UploadTextureSubData2D(TextureID texture, const std::uint8_t* data, int dataSize, int mipLevel,
                                             int x, int y, int width, int height, GraphicsFormat format)
{
    Log("UploadTextureSubData2D", texture, dataSize, mipLevel, x, y, width, height, format,
        PixelsHash(data, static_cast<std::size_t>(dataSize)));
}

void RecordingDevice::UploadTextureCube(TextureID texture, const std::uint8_t* data, int faceDataSize, int size,
                                        int mipCount, GraphicsFormat format, int dataSize,
                                        TextureUploadFlags uploadFlags)
{
    Log("UploadTextureCube", texture, faceDataSize, size, mipCount, format, dataSize, uploadFlags,
        PixelsHash(data, static_cast<std::size_t>(dataSize)));
}

void RecordingDevice::UploadTexture3D(TextureID texture, const std::uint8_t* data, int dataSize, int width, int height,
                                      int depth, GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags)
{
    Log("UploadTexture3D", texture, dataSize, width, height, depth, format, mipCount, uploadFlags,
        PixelsHash(data, static_cast<std::size_t>(dataSize)));
}

void RecordingDevice::UploadTexture2DArray(TextureID texture, const std::uint8_t* data, std::size_t elementSize,
                                           int width, int height, int depth, GraphicsFormat format, int mipCount,
                                           TextureUploadFlags uploadFlags)
{
    Log("UploadTexture2DArray", texture, elementSize, width, height, depth, format, mipCount, uploadFlags,
        PixelsHash(data, elementSize * static_cast<std::size_t>(depth)));
}

void RecordingDevice::UploadTextureCubeArray(TextureID texture, const std::uint8_t* data, std::size_t elementSize,
                                             int width, int cubeCount, GraphicsFormat format, int mipCount,
                                             TextureUploadFlags uploadFlags)
{
    Log("UploadTextureCubeArray", texture, elementSize, width, cubeCount, format, mipCount, uploadFlags,
        PixelsHash(data, elementSize * 6 * static_cast<std::size_t>(cubeCount)));
}

void RecordingDevice::UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip,
                                              const std::uint8_t* data, int dataSize, int dataStride)
{
    Log("UploadSparseTextureTile", texture, tileX, tileY, mip, dataSize, dataStride,
        PixelsHash(data, static_cast<std::size_t>(dataSize)));
}

SparseTextureTileSize RecordingDevice::CreateSparseTexture(TextureID texture, int width, int height,
                                                           GraphicsFormat format, int mipCount)
{
    Log("CreateSparseTexture", texture, width, height, format, mipCount);
    // Returns whatever tile size the test has set in sparseTileSize.
    return sparseTileSize;
}

bool RecordingDevice::CaptureScreenshot(int left, int bottom, int width, int height, std::uint8_t* rgba32)
{
    Log("CaptureScreenshot", left, bottom, width, height);
    // Fills width × height × 4 bytes with readbackFill (for example 2 × 3 gives 24 bytes). The
    // result comes from readbackResult either way.
    if (rgba32 != nullptr && width > 0 && height > 0)
        std::memset(rgba32, readbackFill, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    return readbackResult;
}

bool RecordingDevice::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                                    int destY)
{
    Log("ReadbackImage", left, bottom, width, height, destX, destY);
    // Only the image's address is kept; no pixels are written into it.
    lastReadbackImage = &image;
    return readbackResult;
}

bool RecordingDevice::CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, RenderTextureFormat format)
{
    Log("CreateColorRenderSurfacePlatform", surface, format);
    // Both surface kinds fail together when failSurfaceCreation is set.
    return !failSurfaceCreation;
}

bool RecordingDevice::CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format)
{
    Log("CreateDepthRenderSurfacePlatform", surface, format);
    return !failSurfaceCreation;
}

void RecordingDevice::ImmediateVertex(float x, float y, float z)
{
    Log("ImmediateVertex", x, y, z);
    // The base immediate-mode path runs only when useBaseImmediate is set. The same holds for
    // ImmediateBegin and ImmediateEnd.
    if (useBaseImmediate)
        GfxDevice::ImmediateVertex(x, y, z);
}

void RecordingDevice::ImmediateBegin(GfxPrimitiveType type, ShaderChannelMask channels)
{
    Log("ImmediateBegin", type, channels);
    if (useBaseImmediate)
        GfxDevice::ImmediateBegin(type, channels);
}

void RecordingDevice::ImmediateEnd()
{
    Log("ImmediateEnd");
    if (useBaseImmediate)
        GfxDevice::ImmediateEnd();
}
void RecordingDevice::PresentFrame()
{
    Log("PresentFrame");
    // Blocks on the gate and then on the configured delay before counting. presentsDone rises only
    // after a present has passed both, so another thread can wait on it.
    if (presentGate != nullptr)
        presentGate->WaitForSignal();
    if (const int milliseconds = presentMilliseconds.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    ++presentCount;
    presentsDone.fetch_add(1);
}

bool RecordingDevice::IsValidState()
{
    Log("IsValidState");
    return validState;
}

bool RecordingDevice::HandleInvalidState()
{
    Log("HandleInvalidState");
    // Recovery both answers true and marks the state valid, so the next IsValidState call reports
    // valid.
    if (recoversFromInvalidState)
        validState = true;
    return recoversFromInvalidState;
}

DeviceBlendState* RecordingDevice::CreateBlendState(const GfxBlendState& state)
{
    Log("CreateBlendState", state);
    // Byte-equal descriptions return the same state object. The same holds for depth and stencil
    // states.
    return FindOrAddState(m_BlendStates, state, SameBytes<GfxBlendState>);
}

DeviceDepthState* RecordingDevice::CreateDepthState(const GfxDepthState& state)
{
    Log("CreateDepthState", state);
    return FindOrAddState(m_DepthStates, state, SameBytes<GfxDepthState>);
}

DeviceStencilState* RecordingDevice::CreateStencilState(const GfxStencilState& state)
{
    Log("CreateStencilState", state);
    return FindOrAddState(m_StencilStates, state, SameBytes<GfxStencilState>);
}

DeviceRasterState* RecordingDevice::CreateRasterState(const GfxRasterState& state)
{
    Log("CreateRasterState", state);
    // Raster states are compared field by field instead of byte by byte.
    return FindOrAddState(m_RasterStates, state, SameRaster);
}

// ---- Buffers, declarations, draws, batching, skinning and compute -----------------------

namespace
{
class RecordingVertexDeclaration : public VertexDeclaration
{
};
class RecordingPoseBuffer : public GPUSkinPoseBuffer
{
};
} // namespace

std::uint32_t RecordingDevice::GetBufferNumber(const GfxBuffer* buffer) const
{
    // 0 means null and 0xFFFFFFFF a buffer with no copy here, either deleted or not made by this
    // device. Any other value is the creation number.
    if (buffer == nullptr)
        return 0;
    for (const BufferMemory& memory : m_BufferMemory)
        if (memory.buffer == buffer)
            return memory.number;
    return 0xFFFFFFFFu;
}

void RecordingDevice::AppendBuffer(std::vector<std::uint8_t>& out, const GfxBuffer* buffer) const
{
    AppendArgument(out, GetBufferNumber(buffer));
}

VertexDeclaration* RecordingDevice::GetVertexDeclaration(const VertexChannelsInfo& channels)
{
    Log("GetVertexDeclaration", channels);
    // Layouts and declarations are parallel vectors. Only a new layout counts towards
    // vertexDeclarationsMade; a repeated layout returns the existing declaration.
    for (std::size_t i = 0; i < m_DeclarationLayouts.size(); ++i)
        if (m_DeclarationLayouts[i] == channels)
            return m_Declarations[i].get();
    ++vertexDeclarationsMade;
    m_DeclarationLayouts.push_back(channels);
    m_Declarations.push_back(std::make_unique<RecordingVertexDeclaration>());
    return m_Declarations.back().get();
}

namespace
{
// A declaration this device made by its layout, anything else as all 0xFF.
void AppendDeclaration(std::vector<std::uint8_t>& out, const std::vector<std::unique_ptr<VertexDeclaration>>& made,
                       const std::vector<VertexChannelsInfo>& layouts, const VertexDeclaration* declaration)
{
    VertexChannelsInfo layout;
    // Null logs as all zeros, a declaration made here as its layout, and any other declaration as
    // all 0xFF.
    std::memset(static_cast<void*>(&layout), declaration != nullptr ? 0xFF : 0, sizeof(layout));
    for (std::size_t i = 0; i < made.size(); ++i)
        if (made[i].get() == declaration)
            layout = layouts[i];
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(&layout);
    out.insert(out.end(), bytes, bytes + sizeof(layout));
}
} // namespace

void RecordingDevice::UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags)
{
    for (BufferMemory& memory : m_BufferMemory)
        if (memory.buffer == buffer && data != nullptr && !memory.bytes.empty())
            std::memcpy(memory.bytes.data(), data, memory.bytes.size());
    std::vector<std::uint8_t> bytes;
    AppendBuffer(bytes, buffer);
    AppendArgument(bytes, data != nullptr);
    AppendArgument(bytes, flags);
    const std::vector<std::uint8_t>& contents = GetBufferBytes(buffer);
    AppendBytes(bytes, contents.data(), contents.size());
    LogBytes("UpdateBuffer", std::move(bytes));
}

void RecordingDevice::DrawBuffers(GfxBuffer* indexBuffer, int indexStride, const VertexStreamSource* vertexStreams,
                                  int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount,
                                  VertexDeclaration* vertexDecl, ShaderChannelMask channels)
{
    // Returns before any serialization when logging is off, which avoids copying buffer contents.
    if (!logCalls.load(std::memory_order_relaxed))
        return;
    std::vector<std::uint8_t> bytes;
    AppendBuffer(bytes, indexBuffer);
    const std::vector<std::uint8_t>& indices = GetBufferBytes(indexBuffer);
    // Draws carry the full index and vertex contents from the copies, so a log comparison also
    // covers the data drawn.
    AppendBytes(bytes, indices.data(), indices.size());
    AppendArgument(bytes, indexStride);
    AppendArgument(bytes, vertexStreamCount);
    for (int i = 0; i < vertexStreamCount; ++i)
    {
        AppendBuffer(bytes, vertexStreams[i].buffer);
        AppendArgument(bytes, vertexStreams[i].stride);
        const std::vector<std::uint8_t>& vertices = GetBufferBytes(vertexStreams[i].buffer);
        AppendBytes(bytes, vertices.data(), vertices.size());
    }
    AppendArgument(bytes, drawRangeCount);
    if (drawRangeCount > 0)
        AppendBytes(bytes, drawRanges, static_cast<std::size_t>(drawRangeCount) * sizeof(DrawBuffersRange));
    AppendDeclaration(bytes, m_Declarations, m_DeclarationLayouts, vertexDecl);
    AppendArgument(bytes, channels);
    LogBytes("DrawBuffers", std::move(bytes));
}

void RecordingDevice::DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams,
                                          int vertexStreamCount, VertexDeclaration* vertexDecl,
                                          ShaderChannelMask channels, GfxPrimitiveType topology,
                                          ComputeBufferID argsBuffer, std::uint32_t argsOffset)
{
    if (!logCalls.load(std::memory_order_relaxed))
        return;
    std::vector<std::uint8_t> bytes;
    // Indirect draws log buffer numbers and strides only, without contents.
    AppendBuffer(bytes, indexBuffer);
    AppendArgument(bytes, vertexStreamCount);
    for (int i = 0; i < vertexStreamCount; ++i)
    {
        AppendBuffer(bytes, vertexStreams[i].buffer);
        AppendArgument(bytes, vertexStreams[i].stride);
    }
    AppendDeclaration(bytes, m_Declarations, m_DeclarationLayouts, vertexDecl);
    AppendArgument(bytes, channels);
    AppendArgument(bytes, topology);
    AppendArgument(bytes, argsBuffer);
    AppendArgument(bytes, argsOffset);
    LogBytes("DrawBuffersIndirect", std::move(bytes));
}

bool RecordingDevice::BeginDynamicBatching(ShaderChannelMask shaderChannels, ShaderChannelMask batchChannels,
                                           std::uint32_t stride, VertexDeclaration* vertexDecl,
                                           std::size_t maxVertices, std::size_t maxIndices, GfxPrimitiveType topology)
{
    std::vector<std::uint8_t> bytes;
    AppendArgument(bytes, shaderChannels);
    AppendArgument(bytes, batchChannels);
    AppendArgument(bytes, stride);
    AppendDeclaration(bytes, m_Declarations, m_DeclarationLayouts, vertexDecl);
    AppendArgument(bytes, maxVertices);
    AppendArgument(bytes, maxIndices);
    AppendArgument(bytes, topology);
    LogBytes("BeginDynamicBatching", std::move(bytes));
    // The result comes from the base class; logging does not affect it.
    return CallLoggingNullDevice::BeginDynamicBatching(shaderChannels, batchChannels, stride, vertexDecl, maxVertices,
                                                       maxIndices, topology);
}

void RecordingDevice::DynamicBatchMesh(const Matrix4x4f& matrix, const VertexBufferData& vertices,
                                       std::uint32_t firstVertex, std::uint32_t vertexCount,
                                       const std::uint16_t* indices, std::uint32_t indexCount,
                                       GfxTransformVerticesFlags flags, std::uint32_t defaultColor)
{
    if (!logCalls.load(std::memory_order_relaxed))
        return;
    std::vector<std::uint8_t> bytes;
    AppendArgument(bytes, matrix);
    // Logs the raw channel table, each stream's mask, offset and stride, and then the whole vertex
    // buffer.
    AppendBytes(bytes, vertices.channels, sizeof(vertices.channels));
    for (const StreamInfo& stream : vertices.streams)
    {
        AppendArgument(bytes, stream.channelMask);
        AppendArgument(bytes, stream.offset);
        AppendArgument(bytes, stream.stride);
    }
    AppendArgument(bytes, vertices.vertexCount);
    if (vertices.buffer != nullptr)
        AppendBytes(bytes, vertices.buffer, vertices.bufferSize);
    AppendArgument(bytes, firstVertex);
    AppendArgument(bytes, vertexCount);
    if (indices != nullptr)
        AppendBytes(bytes, indices, indexCount * sizeof(std::uint16_t));
    AppendArgument(bytes, indexCount);
    AppendArgument(bytes, flags);
    AppendArgument(bytes, defaultColor);
    LogBytes("DynamicBatchMesh", std::move(bytes));
}

GPUSkinPoseBuffer* RecordingDevice::CreateGPUSkinPoseBuffer()
{
    Log("CreateGPUSkinPoseBuffer");
    // Pose buffers are never removed from m_PoseBuffers, so the number index + 1 that identifies
    // one stays stable.
    m_PoseBuffers.push_back(std::make_unique<RecordingPoseBuffer>());
    return m_PoseBuffers.back().get();
}

namespace
{
std::uint32_t PoseBufferNumber(const std::vector<std::unique_ptr<GPUSkinPoseBuffer>>& made,
                               const GPUSkinPoseBuffer* poseBuffer)
{
    if (poseBuffer == nullptr)
        return 0;
    for (std::size_t i = 0; i < made.size(); ++i)
        if (made[i].get() == poseBuffer)
            return static_cast<std::uint32_t>(i + 1);
    return 0xFFFFFFFFu;
}
} // namespace

void RecordingDevice::DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer)
{
    // Deleting only logs the number; the object stays owned by this device.
    Log("DeleteGPUSkinPoseBuffer", PoseBufferNumber(m_PoseBuffers, poseBuffer));
}

void RecordingDevice::UpdateSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, SkinMeshInfo* skin)
{
    std::vector<std::uint8_t> bytes;
    AppendArgument(bytes, PoseBufferNumber(m_PoseBuffers, poseBuffer));
    if (skin != nullptr)
    {
        AppendArgument(bytes, skin->boneCount);
        AppendBytes(bytes, skin->cachedPose, static_cast<std::size_t>(skin->boneCount) * sizeof(Matrix4x4f));
    }
    LogBytes("UpdateSkinPoseBuffer", std::move(bytes));
    // The skin info is deallocated after logging, so the caller must not use it after this call.
    if (skin != nullptr)
        SkinMeshInfo::Deallocate(skin);
}

void RecordingDevice::SkinOnGPU(const VertexStreamSource& source, GfxBuffer* skinBuffer, GPUSkinPoseBuffer* poseBuffer,
                                GfxBuffer* destBuffer, int vertexCount, int bonesPerVertex, ShaderChannelMask channels,
                                bool lastThisFrame)
{
    if (!logCalls.load(std::memory_order_relaxed))
        return;
    std::vector<std::uint8_t> bytes;
    AppendBuffer(bytes, source.buffer);
    AppendArgument(bytes, source.stride);
    AppendBuffer(bytes, skinBuffer);
    AppendArgument(bytes, PoseBufferNumber(m_PoseBuffers, poseBuffer));
    AppendBuffer(bytes, destBuffer);
    AppendArgument(bytes, vertexCount);
    AppendArgument(bytes, bonesPerVertex);
    AppendArgument(bytes, channels);
    AppendArgument(bytes, lastThisFrame);
    LogBytes("SkinOnGPU", std::move(bytes));
}

ComputeProgramHandle RecordingDevice::CreateComputeProgram(const std::uint8_t* code, std::size_t codeSize)
{
    std::vector<std::uint8_t> bytes;
    AppendArgument(bytes, codeSize);
    AppendBytes(bytes, code, codeSize);
    LogBytes("CreateComputeProgram", std::move(bytes));
    // Handles are counters, not addresses, and the counter is shared with constant buffers.
    // Example: a program and then two constant buffers get 0x1001, 0x2002 and 0x2003.
    return ComputeProgramHandle(reinterpret_cast<void*>(0x1000 + ++m_ComputeHandlesMade));
}

void RecordingDevice::CreateComputeConstantBuffers(std::uint32_t count, const std::uint32_t* sizes,
                                                   ConstantBufferHandle* outBuffers)
{
    std::vector<std::uint8_t> bytes;
    AppendArgument(bytes, count);
    AppendBytes(bytes, sizes, count * sizeof(std::uint32_t));
    LogBytes("CreateComputeConstantBuffers", std::move(bytes));
    for (std::uint32_t i = 0; i < count; ++i)
        outBuffers[i] = ConstantBufferHandle(reinterpret_cast<void*>(0x2000 + ++m_ComputeHandlesMade));
}

void RecordingDevice::DestroyComputeConstantBuffers(std::uint32_t count, ConstantBufferHandle* buffers)
{
    std::vector<std::uint8_t> bytes;
    AppendArgument(bytes, count);
    // Handles are logged by value.
    AppendBytes(bytes, buffers, count * sizeof(ConstantBufferHandle));
    LogBytes("DestroyComputeConstantBuffers", std::move(bytes));
}

void RecordingDevice::UpdateComputeConstantBuffers(std::uint32_t count, ConstantBufferHandle* buffers,
                                                   std::uint32_t dirtyMask, std::size_t dataSize,
                                                   const std::uint8_t* data, const std::uint32_t* sizes,
                                                   const std::uint32_t* offsets, const int* bindPoints)
{
    std::vector<std::uint8_t> bytes;
    AppendArgument(bytes, count);
    AppendBytes(bytes, buffers, count * sizeof(ConstantBufferHandle));
    AppendArgument(bytes, dirtyMask);
    AppendArgument(bytes, dataSize);
    AppendBytes(bytes, data, dataSize);
    AppendBytes(bytes, sizes, count * sizeof(std::uint32_t));
    AppendBytes(bytes, offsets, count * sizeof(std::uint32_t));
    AppendBytes(bytes, bindPoints, count * sizeof(int));
    LogBytes("UpdateComputeConstantBuffers", std::move(bytes));
}

void RecordingDevice::UpdateComputeResources(std::uint32_t textureCount, const TextureID* textures,
                                             const TextureDimension* textureDims, const int* textureBindPoints,
                                             std::uint32_t samplerCount, const std::uint32_t* samplers,
                                             std::uint32_t inBufferCount, const ComputeBufferID* inBuffers,
                                             const int* inBufferBindPoints,
                                             const ComputeBufferCounter* inBufferCounters,
                                             std::uint32_t outBufferCount, const ComputeBufferID* outBuffers,
                                             const TextureID* outTextures, const TextureDimension* outTextureDims,
                                             const std::uint32_t* outBufferBindPoints,
                                             const ComputeBufferCounter* outBufferCounters)
{
    std::vector<std::uint8_t> bytes;
    AppendArgument(bytes, textureCount);
    // Each array is appended as raw bytes, sized by its own count.
    AppendBytes(bytes, textures, textureCount * sizeof(TextureID));
    AppendBytes(bytes, textureDims, textureCount * sizeof(TextureDimension));
    AppendBytes(bytes, textureBindPoints, textureCount * sizeof(int));
    AppendArgument(bytes, samplerCount);
    AppendBytes(bytes, samplers, samplerCount * sizeof(std::uint32_t));
    AppendArgument(bytes, inBufferCount);
    AppendBytes(bytes, inBuffers, inBufferCount * sizeof(ComputeBufferID));
    AppendBytes(bytes, inBufferBindPoints, inBufferCount * sizeof(int));
    AppendBytes(bytes, inBufferCounters, inBufferCount * sizeof(ComputeBufferCounter));
    AppendArgument(bytes, outBufferCount);
    AppendBytes(bytes, outBuffers, outBufferCount * sizeof(ComputeBufferID));
    AppendBytes(bytes, outTextures, outBufferCount * sizeof(TextureID));
    AppendBytes(bytes, outTextureDims, outBufferCount * sizeof(TextureDimension));
    AppendBytes(bytes, outBufferBindPoints, outBufferCount * sizeof(std::uint32_t));
    AppendBytes(bytes, outBufferCounters, outBufferCount * sizeof(ComputeBufferCounter));
    LogBytes("UpdateComputeResources", std::move(bytes));
}

void RecordingDevice::GetComputeBufferData(GfxBuffer* buffer, void* dest, std::size_t size, std::size_t offset)
{
    Log("GetComputeBufferData", buffer, size, offset);
    // Fills size bytes of dest with computeBufferFill. The offset is only logged.
    if (dest != nullptr)
        std::memset(dest, computeBufferFill, size);
}
} // namespace gfxtest
