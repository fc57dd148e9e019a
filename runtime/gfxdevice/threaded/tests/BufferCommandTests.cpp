// Buffers, draws, geometry jobs, batching, skinning, releases and the dynamic vertex buffer
// through the client: the real device gets the same calls with the same bytes (buffers by
// their contents at each draw) in every threading mode; staged writes and chunks never send
// more than was staged; shared data is freed by the render thread after its last use; and
// while the main thread holds the device the calls reach it before they return.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/SkinMeshInfo.h"
#include "runtime/gfxdevice/threaded/ThreadedBuffer.h"
#include "runtime/gfxdevice/threaded/ThreadedGPUSkinPoseBuffer.h"
#include "runtime/gfxdevice/threaded/ThreadedVertexDeclaration.h"
#include "runtime/gfxdevice/threaded/tests/ClientTestFixture.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/threads/Semaphore.h"
#include "runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

namespace
{
using clienttest::CallNames;
using clienttest::ClientTest;
using clienttest::EffectCalls;
using gfxtest::DeviceCall;
using gfxtest::RecordingDevice;

// Each script runs in these three modes, and the direct mode's log is the reference.
constexpr GfxThreadingMode kModes[3] = {kGfxThreadingModeDirect, kGfxThreadingModeNonThreadedClient,
                                        kGfxThreadingModeThreaded};

// Dynamic buffers of a given size and target; the stride stays 0 unless given, as it is for the
// index buffers of 2-byte indices.
GfxBufferDesc BufferDesc(std::uint64_t size, GfxBufferTarget target, std::uint32_t stride = 0)
{
    GfxBufferDesc desc;
    desc.size = size;
    desc.target = target;
    desc.mode = kGfxBufferModeDynamic;
    desc.stride = stride;
    return desc;
}

// Bytes run seed, seed+13, seed+26 and so on, wrapping at 256; seed 1 gives 1, 14, 27. A shifted
// or truncated copy therefore shows up.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
    return bytes;
}

// Position in stream 0, normal and colour in stream 1.
VertexChannelsInfo TwoStreamLayout()
{
    VertexChannelsInfo layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kVertexFormatFloat, 3};
    layout.channels[kShaderChannelNormal] = ChannelInfo{1, 0, kVertexFormatFloat, 3};
    layout.channels[kShaderChannelColor] = ChannelInfo{1, 12, kVertexFormatColor, 4};
    return layout;
}
constexpr ShaderChannelMask kTwoStreamChannels =
    kShaderChannelMaskVertex | kShaderChannelMaskNormal | kShaderChannelMaskColor;

// Vertices and indices get different fill bytes, so the device's bytes show which range a job
// filled.
void FillJob(GeometryJobData* data)
{
    if (data->vertexWritePtr != nullptr)
        std::memset(data->vertexWritePtr, 0xC3, data->vertexWriteSize);
    if (data->indexWritePtr != nullptr)
        std::memset(data->indexWritePtr, 0x3C, data->indexWriteSize);
}

// Each job chunk is filled with 0x40 plus its index, so the chunks of one call differ.
void FillChunkJob(DynamicVBOGeometryJobData* data, unsigned jobIndex)
{
    const DynamicVBOJobChunk& chunk = data->chunks[jobIndex];
    if (chunk.vertexData != nullptr)
        std::memset(chunk.vertexData, 0x40 + static_cast<int>(jobIndex), chunk.vertexCount * chunk.vertexStride);
}

// What reaches the real device of the scripts, to compare: behind a client the geometry-job
// calls drive the real device's job tasks, not its own front-door operations, so only their
// effects count; the frame number of a swap is the frame counter's, whatever the run. Then
// what the recording device's dynamic vertex buffer drew and released.
void AddChunkDraws(RecordingDevice& device, std::vector<DeviceCall>& calls)
{
    // These calls appear or not depending on the path, so they are removed before the logs are
    // compared.
    std::erase_if(calls, [](const DeviceCall& call) {
        return call.name == "ScheduleGeometryJobsInternal" || call.name == "PutGeometryJobFence" ||
               call.name == "EndGeometryJobFrame" || call.name == "ScheduleDynamicVBOGeometryJobsInternal";
    });
    // Swap arguments are cleared, so only the swap and its place in the log are compared.
    for (DeviceCall& call : calls)
        if (call.name == "SwapDynamicVBOBuffers")
            call.arguments.clear();
    // A device without a dynamic vertex buffer adds no chunk entries.
    if (device.GetDynamicVBOPtr() == nullptr)
        return;
    const gfxtest::TestDynamicVBO& vbo = device.GetTestVBO();
    for (const gfxtest::TestDynamicVBO::Release& release : vbo.releases)
    {
        // Each release becomes one entry: 4 bytes of vertex count, then 4 of index count.
        DeviceCall call{"chunk released", {}};
        call.arguments.resize(8);
        std::memcpy(call.arguments.data(), &release.vertexCount, 4);
        std::memcpy(call.arguments.data() + 4, &release.indexCount, 4);
        calls.push_back(call);
    }
    for (const gfxtest::TestDynamicVBO::Draw& draw : vbo.draws)
    {
        // Each draw entry carries the drawn vertex bytes followed by the topology, vertex count
        // and index count, 12 bytes in all.
        DeviceCall call{"chunk drawn", draw.vertices};
        const std::uint32_t counts[3] = {static_cast<std::uint32_t>(draw.topology), draw.vertexCount, draw.indexCount};
        const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(counts);
        call.arguments.insert(call.arguments.end(), bytes, bytes + sizeof(counts));
        calls.push_back(call);
    }
}

// Geometry jobs run on the job system.
class BufferCommandTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        // Two worker threads run the geometry jobs that the scripts schedule.
        CreateJobQueue("Plenx Job System", "Worker Thread", 2);
    }
    void TearDown() override
    {
        ClientTest::TearDown();
        DestroyJobQueue();
    }
};

struct Script
{
    const char* name;
    std::function<void(GfxDevice&)> run;
};

const Script kScripts[] = {
    {"buffers and draws",
     [](GfxDevice& device) {
         std::vector<std::uint8_t> positions = Pattern(48, 1);
         GfxBuffer* first = device.CreateBuffer(BufferDesc(48, kGfxBufferTargetVertex), positions.data(), 0);
         positions.assign(positions.size(), 0xEE); // the call took its copy
         // Created without data and filled later by an update and a staged write.
         GfxBuffer* second = device.CreateBuffer(BufferDesc(64, kGfxBufferTargetVertex), nullptr, 0);
         static const std::uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
         GfxBuffer* indices = device.CreateBuffer(BufferDesc(12, kGfxBufferTargetIndex, 2), kIndices, 1);
         const std::vector<std::uint8_t> normals = Pattern(64, 9);
         device.UpdateBuffer(second, normals.data(), 0);
         // An update without data must reach the real device the same way in every mode.
         device.UpdateBuffer(second, nullptr, 0);
         // A staged write into the middle: bytes 8 to 23 of the 48.
         void* mapped = device.BeginBufferWrite(first, 8, 16);
         ASSERT_NE(mapped, nullptr);
         std::memset(mapped, 0x77, 16);
         device.EndBufferWrite(first, 16);
         // Offset 0 with the full size stages the whole 64-byte buffer.
         mapped = device.BeginBufferWrite(second, 0, 64);
         ASSERT_NE(mapped, nullptr);
         std::memset(mapped, 0x11, 64);
         device.EndBufferWrite(second, 64);

         VertexDeclaration* declaration = device.GetVertexDeclaration(TwoStreamLayout());
         const VertexStreamSource streams[2] = {{first, 12}, {second, 16}};
         DrawBuffersRange ranges[2];
         ranges[0].indexCount = 3;
         ranges[0].vertexCount = 4;
         ranges[1].topology = kPrimitiveLines;
         ranges[1].firstIndexByte = 6;
         ranges[1].indexCount = 2;
         ranges[1].instanceCount = 3;
         // Both vertex buffers are drawn after their staged writes, so every mode must show the
         // written bytes at draw time.
         device.DrawBuffers(indices, 2, streams, 2, ranges, 2, declaration, kTwoStreamChannels);
         // A non-indexed draw over the first stream only.
         device.DrawBuffers(nullptr, 2, streams, 1, ranges, 1, declaration, kShaderChannelMaskVertex);
         device.DrawBuffersIndirect(indices, streams, 2, declaration, kTwoStreamChannels, kPrimitiveTriangles,
                                    ComputeBufferID(5), 16);
         device.DeleteBuffer(indices);
         device.DeleteBuffer(second);
         device.DeleteBuffer(first);
     }},
    {"geometry jobs",
     [](GfxDevice& device) {
         GfxBuffer* vertices = device.CreateBuffer(BufferDesc(64, kGfxBufferTargetVertex), nullptr, 0);
         GfxBuffer* indices = device.CreateBuffer(BufferDesc(16, kGfxBufferTargetIndex, 2), nullptr, 0);
         GeometryJobData data;
         // The fence id comes from the device's own generator, so the fence later matches the job.
         const UniqueSmallID id = device.GetGeometryJobIDGenerator().CreateID();
         GeometryJobInstruction instruction;
         instruction.fenceID = id;
         instruction.jobData = &data;
         instruction.vertexBuffer = vertices;
         instruction.vertexOffset = 16;
         instruction.vertexSize = 32;
         instruction.indexBuffer = indices;
         instruction.indexSize = 8;
         // The job writes 32 vertex bytes at offset 16 and 8 index bytes.
         device.ScheduleGeometryJobsInternal(FillJob, &instruction, 1);
         device.PutGeometryJobFence(id);
         device.PutGeometryJobFence(id); // gone: nothing
         // The draw sees what the job wrote: the fence ran before it.
         const VertexStreamSource stream = {vertices, 16};
         DrawBuffersRange range;
         range.indexCount = 4;
         device.DrawBuffers(indices, 2, &stream, 1, &range, 1, nullptr, kShaderChannelMaskVertex);
         GeometryJobData late;
         // A second job under a new id, with no fence put for it before the frame ends.
         instruction.fenceID = device.GetGeometryJobIDGenerator().CreateID();
         instruction.jobData = &late;
         device.ScheduleGeometryJobsInternal(FillJob, &instruction, 1);
         device.EndGeometryJobFrame();
         device.PutGeometryJobFence(instruction.fenceID); // ended with the frame: nothing
         device.DeleteBuffer(indices);
         device.DeleteBuffer(vertices);
         device.FinishRendering(); // the jobs' data lives on this stack
     }},
    {"dynamic vertex buffer",
     [](GfxDevice& device) {
         // The frame swap comes first, so the chunks below belong to a frame.
         device.SwapDynamicVBOBuffers(DynamicVBO::NextFrame());
         DynamicVBO& vbo = device.GetDynamicVBO();
         VertexDeclaration* declaration = device.GetVertexDeclaration(TwoStreamLayout());
         DynamicVBOChunkHandle chunk;
         // Stages up to 100 vertices of 24 bytes and 30 two-byte indices.
         ASSERT_TRUE(vbo.GetChunk(24, 100, 2, 30, kPrimitiveTriangles, &chunk));
         const std::vector<std::uint8_t> vertices = Pattern(60 * 24, 3);
         std::memcpy(chunk.vertexData, vertices.data(), vertices.size());
         for (std::uint16_t i = 0; i < 30; ++i)
             chunk.indexData[i] = static_cast<std::uint16_t>(i % 60);
         // Only 60 vertices and 30 indices are released, so 1440 of the 2400 staged vertex bytes
         // travel, plus 60 index bytes.
         vbo.ReleaseChunk(chunk, 60, 30);
         // The chunk is drawn once with the counts from the release and once with explicit draw
         // params.
         vbo.DrawChunk(chunk, kShaderChannelMaskVertex, kTwoStreamChannels, declaration, nullptr, 0);
         const DynamicVBO::DrawParams part = {24, 24 * 10, 20, 2, 12, 12};
         vbo.DrawChunk(chunk, kShaderChannelMaskVertex, kTwoStreamChannels, declaration, &part, 1);
         // Without indices.
         DynamicVBOChunkHandle lines;
         // A chunk that asks for no indices gets no index pointer.
         ASSERT_TRUE(vbo.GetChunk(16, 10, 2, 0, kPrimitiveLines, &lines));
         EXPECT_EQ(lines.indexData, nullptr);
         std::memset(lines.vertexData, 0x21, 16 * 10);
         vbo.ReleaseChunk(lines, 10, 0);
         vbo.DrawChunk(lines, kShaderChannelMaskVertex, kShaderChannelMaskVertex, nullptr, nullptr, 0);
         // Filled by geometry jobs, under the identity the call gave at once.
         DynamicVBOJobChunk jobs[2];
         jobs[0].vertexCount = 3;
         jobs[0].vertexStride = 12;
         jobs[1].vertexCount = 5;
         jobs[1].vertexStride = 12;
         DynamicVBOGeometryJobData data;
         data.chunks = jobs;
         DynamicVBOChunkHandle filled;
         // Schedules two job chunks of 3 and 5 vertices with 12-byte strides and gets the chunk
         // handle back at once.
         device.ScheduleDynamicVBOGeometryJobsInternal(FillChunkJob, nullptr, nullptr, &data, 2, kPrimitiveTriangles,
                                                       &filled);
         const DynamicVBO::DrawParams all = {12, 0, 8, 0, 0, 0};
         vbo.DrawChunk(filled, kShaderChannelMaskVertex, kShaderChannelMaskVertex, nullptr, &all, 1);
         device.EndGeometryJobFrame();
         device.FinishRendering(); // the jobs' data lives on this stack
     }},
    {"batching and skinning",
     [](GfxDevice& device) {
         VertexDeclaration* declaration = device.GetVertexDeclaration(TwoStreamLayout());
         device.BeginDynamicBatching(kTwoStreamChannels, kShaderChannelMaskVertex, 28, declaration, 100, 300,
                                     kPrimitiveTriangles);
         std::vector<std::uint8_t> meshBytes = Pattern(4 * 28, 5);
         VertexBufferData mesh;
         mesh.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kVertexFormatFloat, 3};
         mesh.streams[0].channelMask = kShaderChannelMaskVertex;
         mesh.streams[0].stride = 28;
         mesh.buffer = meshBytes.data();
         mesh.bufferSize = static_cast<std::uint32_t>(meshBytes.size());
         mesh.vertexCount = 4;
         const std::uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
         Matrix4x4f matrix;
         matrix.SetIdentity();
         matrix.SetPosition(Vector3f(1, 2, 3));
         device.DynamicBatchMesh(matrix, mesh, 0, 4, quad, 6, 1, 0xFF00FF00u);
         device.EndDynamicBatching(kUniformScaleTransform);
         device.AddSetPassStat();

         GPUSkinPoseBuffer* pose = device.CreateGPUSkinPoseBuffer();
         SkinMeshInfo* skin = SkinMeshInfo::Allocate(3);
         skin->cachedPose[2] = matrix;
         // The pose update carries a 3-bone skin whose last cached pose is the translated matrix.
         device.UpdateSkinPoseBuffer(pose, skin);
         GfxBuffer* source = device.CreateBuffer(BufferDesc(96, kGfxBufferTargetVertex), nullptr, 0);
         GfxBuffer* weights = device.CreateBuffer(BufferDesc(32, kGfxBufferTargetStructured), nullptr, 0);
         GfxBuffer* destination = device.CreateBuffer(BufferDesc(96, kGfxBufferTargetVertex), nullptr, 0);
         device.SkinOnGPU(VertexStreamSource{source, 24}, weights, pose, destination, 4, 2, kShaderChannelMaskVertex,
                          true);
         GfxBuffer* bones = device.CreateBuffer(BufferDesc(2 * 64, kGfxBufferTargetStructured), nullptr, 0);
         SkinMeshInfo* computeSkin = SkinMeshInfo::Allocate(2);
         computeSkin->cachedPose[1] = matrix;
         // The compute-skinning path fills a structured buffer sized for two 64-byte matrices.
         device.UpdateComputeSkinPoseBuffer(bones, computeSkin);
         device.DeleteGPUSkinPoseBuffer(pose);
         for (GfxBuffer* buffer : {source, weights, destination, bones})
             device.DeleteBuffer(buffer);
         device.FinishRendering(); // the mesh's bytes live on this stack
     }},
    {"releases",
     [](GfxDevice& device) {
         SharedMeshDataBase* mesh = PLX_NEW(SharedMeshDataBase, kMemVertexData)(kMemVertexData);
         mesh->AddRef();
         device.ReleaseSharedMeshData(mesh);
         device.ReleaseSharedMeshData(mesh);
         SharedTextureData* texture = PLX_NEW(SharedTextureData, kMemTexture)();
         texture->pixels = PLX_MALLOC(kMemTexture, 64);
         device.ReleaseSharedTextureData(texture);
         device.ReleaseAsyncCommandHeader(PLX_NEW(GfxDeviceAsyncCommand::Arg, kMemGfxDevice)());
     }},
};

TEST_F(BufferCommandTest, EveryModeGivesTheRealDeviceTheSameBufferDrawAndGeometryCalls)
{
    // Each script's log is gathered once per mode, with AddChunkDraws folding in the dynamic
    // buffer's activity, and modes 1 and 2 must match mode 0.
    for (const Script& script : kScripts)
    {
        std::vector<DeviceCall> logs[3];
        for (int i = 0; i < 3; ++i)
            logs[i] = RunScript(kModes[i], script.run, AddChunkDraws);
        // A non-empty reference log keeps two empty logs from passing as equal.
        ASSERT_FALSE(logs[0].empty()) << script.name;
        EXPECT_EQ(logs[1], logs[0]) << script.name << ": mode 1";
        EXPECT_EQ(logs[2], logs[0]) << script.name << ": mode 2";
    }
}

TEST_F(BufferCommandTest, RecordsAreHandedOutAtOnceAndTheirInnerObjectsFollowInStreamOrder)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    Semaphore gate;
    // With the gate set, the render thread blocks in the next present, so every later call is only
    // queued.
    m_Recording->presentGate = &gate;
    client.PresentFrame(); // the render thread waits in this present
    GfxBuffer* buffer = client.CreateBuffer(BufferDesc(32, kGfxBufferTargetVertex), nullptr, 0);
    GPUSkinPoseBuffer* pose = client.CreateGPUSkinPoseBuffer();
    EXPECT_EQ(pose->GetBoneCount(), 0);
    SkinMeshInfo* skin = SkinMeshInfo::Allocate(5);
    client.UpdateSkinPoseBuffer(pose, skin);
    EXPECT_EQ(pose->GetBoneCount(), 5) << "answered without the render thread";
    // The back end's buffer does not exist yet; only the record has been handed out.
    EXPECT_EQ(static_cast<ThreadedBuffer*>(buffer)->inner, nullptr);
    // The buffer count is kept by the client and already includes the queued creation.
    EXPECT_EQ(client.GetTotalBufferCount(), 1u);
    // Releasing the gate and finishing lets the render thread run the creation commands, which
    // fill both inner pointers.
    gate.Signal();
    client.FinishRendering();
    m_Recording->presentGate = nullptr;
    EXPECT_NE(static_cast<ThreadedBuffer*>(buffer)->inner, nullptr);
    EXPECT_NE(static_cast<ThreadedGPUSkinPoseBuffer*>(pose)->inner, nullptr);
    client.DeleteGPUSkinPoseBuffer(pose);
    client.DeleteBuffer(buffer);
    // The count drops at the delete call itself.
    EXPECT_EQ(client.GetTotalBufferCount(), 0u);
    client.FinishRendering();
}

TEST_F(BufferCommandTest, AStagedWriteSendsAtMostWhatWasStagedAndAWriteOutsideTheBufferIsRefused)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    // 48 bytes of the pattern; later writes overwrite parts of them.
    GfxBuffer* buffer = client.CreateBuffer(BufferDesc(48, kGfxBufferTargetVertex), Pattern(48, 1).data(), 0);

    void* mapped = client.BeginBufferWrite(buffer, 8, 16);
    ASSERT_NE(mapped, nullptr);
    std::memset(mapped, 0x77, 16);
    client.EndBufferWrite(buffer, 1000); // more than was staged
    mapped = client.BeginBufferWrite(buffer, 0, 0); // the whole buffer is staged
    ASSERT_NE(mapped, nullptr);
    std::memset(mapped, 0x55, 48);
    client.EndBufferWrite(buffer, 0); // nothing written: nothing sent
    // A write of 16 bytes at offset 40 would end at 56, past the 48-byte buffer, so it is refused
    // with this error.
    EXPECT_LOG(kLogTypeError, "Illegal offset/size in BeginBufferWrite()");
    EXPECT_EQ(client.BeginBufferWrite(buffer, 40, 16), nullptr);
    // Ending a refused write sends nothing.
    client.EndBufferWrite(buffer, 16);
    mapped = client.BeginBufferWrite(buffer, 32, 16); // ends exactly at the end: taken
    ASSERT_NE(mapped, nullptr);
    std::memset(mapped, 0x99, 16);
    client.EndBufferWrite(buffer, 16);
    client.FinishRendering();

    // Only two writes reached the device, each of 16 bytes: the clamped one and the one ending
    // exactly at the end. The empty end and the refused write sent nothing.
    ASSERT_EQ(m_Recording->endedWrites.size(), 2u);
    EXPECT_EQ(m_Recording->endedWrites[0].bytes, 16u);
    EXPECT_EQ(m_Recording->endedWrites[1].bytes, 16u);
    // The expected bytes are the original pattern with 0x77 over bytes 8 to 23 and 0x99 over bytes
    // 32 to 47.
    std::vector<std::uint8_t> expected = Pattern(48, 1);
    std::memset(expected.data() + 8, 0x77, 16);
    std::memset(expected.data() + 32, 0x99, 16);
    EXPECT_EQ(m_Recording->GetBufferBytes(static_cast<ThreadedBuffer*>(buffer)->inner), expected);
    client.DeleteBuffer(buffer);
    client.FinishRendering();
}

TEST_F(BufferCommandTest, DataLargerThanTheRingPassesIntact)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    const std::vector<std::uint8_t> bytes = Pattern(16 * 1024 * 1024 + 12, 7);
    GfxBuffer* buffer = client.CreateBuffer(BufferDesc(bytes.size(), kGfxBufferTargetStructured), bytes.data(), 0);
    client.FinishRendering();
    // EXPECT_TRUE is used so that a failure does not print both vectors of over 16 MiB.
    EXPECT_TRUE(m_Recording->GetBufferBytes(static_cast<ThreadedBuffer*>(buffer)->inner) == bytes);
    client.DeleteBuffer(buffer);
    client.FinishRendering();
}

TEST_F(BufferCommandTest, AReleasedChunkSendsAtMostWhatGetChunkStaged)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    client.SwapDynamicVBOBuffers(DynamicVBO::NextFrame());
    DynamicVBO& vbo = client.GetDynamicVBO();
    DynamicVBOChunkHandle chunk;
    // Stages 10 vertices of 16 bytes and 4 indices of 2 bytes.
    ASSERT_TRUE(vbo.GetChunk(16, 10, 2, 4, kPrimitiveTriangles, &chunk));
    std::memset(chunk.vertexData, 0x42, 16 * 10);
    std::memset(chunk.indexData, 0, 2 * 4);
    // Asking for 1000 of each sends 10 vertices and 4 indices, the staged counts.
    vbo.ReleaseChunk(chunk, 1000, 1000);
    vbo.DrawChunk(chunk, kShaderChannelMaskVertex, kShaderChannelMaskVertex, nullptr, nullptr, 0);
    // Asked for indices, released without: not sent, so not drawn.
    DynamicVBOChunkHandle dropped;
    ASSERT_TRUE(vbo.GetChunk(16, 4, 2, 6, kPrimitiveTriangles, &dropped));
    // Indices were staged but none were released, so the release sends nothing.
    vbo.ReleaseChunk(dropped, 4, 0);
    vbo.DrawChunk(dropped, kShaderChannelMaskVertex, kShaderChannelMaskVertex, nullptr, nullptr, 0);
    // Nothing staged, nothing to send.
    DynamicVBOChunkHandle none;
    // Zero counts stage nothing and still succeed, with null pointers.
    ASSERT_TRUE(vbo.GetChunk(16, 0, 2, 0, kPrimitiveTriangles, &none));
    EXPECT_EQ(none.vertexData, nullptr);
    // The 5 vertices clamp to the 0 staged, so there is no release, and the draw has no count to
    // send.
    vbo.ReleaseChunk(none, 5, 0);
    vbo.DrawChunk(none, kShaderChannelMaskVertex, kShaderChannelMaskVertex, nullptr, nullptr, 0);
    client.FinishRendering();

    const gfxtest::TestDynamicVBO& real = m_Recording->GetTestVBO();
    // Only the first chunk reached the real device's buffer, with its clamped counts, and only its
    // draw was made: 160 bytes of 0x42.
    EXPECT_EQ(real.chunksRequested, 1);
    EXPECT_EQ(real.lastVertexCount, 10u);
    EXPECT_EQ(real.lastIndexCount, 4u);
    ASSERT_EQ(real.draws.size(), 1u);
    EXPECT_EQ(real.draws[0].vertices, std::vector<std::uint8_t>(160, 0x42));
}

TEST_F(BufferCommandTest, ADrawWithMoreThanFourStreamsIsRefusedOnBothPaths)
{
    for (GfxThreadingMode mode : {kGfxThreadingModeNonThreadedClient, kGfxThreadingModeThreaded})
    {
        // Stdout is captured to keep client creation's output out of the test log.
        testing::internal::CaptureStdout();
        GfxDeviceClient& client = MakeClient(mode);
        testing::internal::GetCapturedStdout();
        GfxBuffer* buffer = client.CreateBuffer(BufferDesc(16, kGfxBufferTargetVertex), nullptr, 0);
        const VertexStreamSource streams[5] = {{buffer, 4}, {buffer, 4}, {buffer, 4}, {buffer, 4}, {buffer, 4}};
        DrawBuffersRange range;
        range.vertexCount = 4;
        // Five streams exceed the limit of four, so the error is logged and nothing reaches the
        // device, on both the non-threaded and the threaded path.
        EXPECT_LOG(kLogTypeError, "GfxDevice: DrawBuffers got 5 vertex streams and 1 ranges, max is 4 streams; call refused");
        client.DrawBuffers(nullptr, 2, streams, 5, &range, 1, nullptr, kShaderChannelMaskVertex);
        EXPECT_LOG(kLogTypeError, "GfxDevice: DrawBuffersIndirect got 5 vertex streams and 0 ranges, max is 4 streams; call refused");
        client.DrawBuffersIndirect(nullptr, streams, 5, nullptr, kShaderChannelMaskVertex, kPrimitiveTriangles,
                                   ComputeBufferID(1), 0);
        // Four streams are accepted, which gives the one DrawBuffers in the expected log.
        client.DrawBuffers(nullptr, 2, streams, 4, &range, 1, nullptr, kShaderChannelMaskVertex);
        client.DeleteBuffer(buffer);
        client.FinishRendering();
        EXPECT_EQ(CallNames(EffectCalls(m_Recording->GetCallLog())),
                  (std::vector<std::string>{"CreateBuffer", "DrawBuffers", "DeleteBuffer", "FinishRendering"}));
    }
}

TEST_F(BufferCommandTest, EveryClientHandsOutOneDeclarationPerLayoutWhoseRealDeclarationIsMadeOnce)
{
    // The main client runs in legacy-jobs mode, and a second client attached to a worker acts as a
    // graphics job's device.
    GfxDeviceClient& main = MakeClient(kGfxThreadingModeLegacyJobs);
    testing::internal::CaptureStdout();
    GfxDevice* job = CreateClientGfxDevice(kGfxRendererOpenGLCore, kGfxCreateDeviceAttachToWorker);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(job, nullptr);
    VertexDeclaration* declaration = main.GetVertexDeclaration(TwoStreamLayout());
    // Both clients return the same record for the same layout.
    EXPECT_EQ(job->GetVertexDeclaration(TwoStreamLayout()), declaration);
    VertexChannelsInfo other = TwoStreamLayout();
    other.channels[kShaderChannelColor] = ChannelInfo{};
    // Dropping the colour channel gives a different layout and so a different record.
    EXPECT_NE(main.GetVertexDeclaration(other), declaration);
    // Ending the job frame commits the new layouts in the shared cache.
    main.EndGeometryJobFrame();
    DrawBuffersRange range;
    range.vertexCount = 3;
    // Two draws with the record resolve the back end's declaration only once.
    main.DrawBuffers(nullptr, 2, nullptr, 0, &range, 1, declaration, kShaderChannelMaskVertex);
    main.DrawBuffers(nullptr, 2, nullptr, 0, &range, 1, declaration, kShaderChannelMaskVertex);
    main.FinishRendering();
    EXPECT_EQ(m_Recording->vertexDeclarationsMade, 1);
    plx_delete(job, kMemGfxDevice);
    // The declaration outlives the job client: the main client still holds the cache.
    main.DrawBuffers(nullptr, 2, nullptr, 0, &range, 1, declaration, kShaderChannelMaskVertex);
    main.FinishRendering();
    // Still one back-end declaration, because the record kept its resolved inner.
    EXPECT_EQ(m_Recording->vertexDeclarationsMade, 1);
}

// Mesh data that tells which thread destroyed it and whether it was still alive when the
// batch that reads it ran.
std::atomic<std::uint64_t> s_MeshDestroyedOn{0};
// Counts destructions, so the test sees when the mesh went and not only whether it did.
std::atomic<int> s_MeshesDestroyed{0};
struct CountedMeshData : SharedMeshDataBase
{
    CountedMeshData() : SharedMeshDataBase(kMemVertexData) {}
    ~CountedMeshData() override
    {
        // Records the destroying thread, so the test can tell the destruction did not happen on
        // the calling thread.
        s_MeshDestroyedOn = Thread::GetCurrentThreadID();
        s_MeshesDestroyed.fetch_add(1);
    }
};

TEST_F(BufferCommandTest, SharedDataReleasedRightAfterTheCallIsFreedByTheRenderThreadAfterItsLastUse)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    // Reset, because the counter is shared by every test.
    s_MeshesDestroyed = 0;
    CountedMeshData* mesh = PLX_NEW(CountedMeshData, kMemVertexData)();
    std::vector<std::uint8_t> bytes = Pattern(4 * 12, 2);
    VertexBufferData vertices;
    vertices.buffer = bytes.data();
    vertices.bufferSize = static_cast<std::uint32_t>(bytes.size());
    vertices.vertexCount = 4;
    Matrix4x4f matrix;
    matrix.SetIdentity();
    Semaphore gate;
    m_Recording->presentGate = &gate;
    // The render thread blocks in this present, so the batch commands below stay queued.
    client.PresentFrame(); // the render thread waits in this present
    client.BeginDynamicBatching(kShaderChannelMaskVertex, kShaderChannelMaskVertex, 12, nullptr, 4, 0,
                                kPrimitiveTriangles);
    client.DynamicBatchMesh(matrix, vertices, 0, 4, nullptr, 0, 0, 0);
    client.EndDynamicBatching(kNoScaleTransform);
    // The mesh is released right after the batch, while the queued batch commands have not yet
    // run.
    client.ReleaseSharedMeshData(mesh);
    EXPECT_EQ(s_MeshesDestroyed.load(), 0) << "the render thread still reads it";
    gate.Signal();
    client.FinishRendering();
    m_Recording->presentGate = nullptr;
    EXPECT_EQ(s_MeshesDestroyed.load(), 1);
    // The mesh was destroyed on another thread than this one, after the render thread was let go.
    EXPECT_NE(s_MeshDestroyedOn.load(), Thread::GetCurrentThreadID());
    const std::vector<std::string> names = CallNames(EffectCalls(m_Recording->GetCallLog()));
    // The last five effect calls show the release ordered after the batch and before the finish.
    const std::vector<std::string> tail(names.end() - 5, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"BeginDynamicBatching", "DynamicBatchMesh", "EndDynamicBatching",
                                              "ReleaseSharedMeshData", "FinishRendering"}));
}

TEST_F(BufferCommandTest, WhileTheMainThreadHoldsTheDeviceDrawsJobsAndTheSwapReachItBeforeTheyReturn)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    GfxBuffer* buffer = client.CreateBuffer(BufferDesc(32, kGfxBufferTargetVertex), nullptr, 0);
    // Taking ownership makes the client call the real device directly from this thread.
    client.AcquireThreadOwnership();
    // The log is cleared, so only the calls made while holding the device are compared.
    m_Recording->ClearCallLog();
    const VertexStreamSource stream = {buffer, 16};
    DrawBuffersRange range;
    range.vertexCount = 2;
    client.DrawBuffers(nullptr, 2, &stream, 1, &range, 1, nullptr, kShaderChannelMaskVertex);
    GeometryJobData data;
    GeometryJobInstruction instruction;
    instruction.fenceID = client.GetGeometryJobIDGenerator().CreateID();
    instruction.jobData = &data;
    instruction.vertexBuffer = buffer;
    instruction.vertexSize = 32;
    client.ScheduleGeometryJobsInternal(FillJob, &instruction, 1);
    client.PutGeometryJobFence(instruction.fenceID);
    client.SwapDynamicVBOBuffers(DynamicVBO::NextFrame());
    std::vector<std::string> names = CallNames(EffectCalls(m_Recording->GetCallLog()));
    // The job runs at its fence through the real device's buffer write, and the swap is followed
    // by CreateDynamicVBO, all before the calls return.
    EXPECT_EQ(names, (std::vector<std::string>{"DrawBuffers", "BeginBufferWrite", "EndBufferWrite",
                                               "SwapDynamicVBOBuffers", "CreateDynamicVBO"}));
    // The job's 0xC3 fill covers all 32 bytes of the buffer.
    EXPECT_EQ(m_Recording->GetBufferBytes(static_cast<ThreadedBuffer*>(buffer)->inner),
              std::vector<std::uint8_t>(32, 0xC3));
    // Ownership is given back before the remaining calls.
    client.ReleaseThreadOwnership();
    client.DeleteBuffer(buffer);
    client.FinishRendering();
}

// A recording device that makes its default vertex buffers when it is created.
GfxDevice* MakeRecordingDeviceWithDefaultBuffers(GfxDeviceRenderer renderer)
{
    GfxDevice* device = clienttest::MakeRecordingDevice(renderer);
    device->CreateDefaultVertexBuffers();
    return device;
}

TEST_F(BufferCommandTest, FixedDefaultVertexBuffersAreTheRealDevicesOwnBehindWrappers)
{
    // The caps say default vertex buffers exist, and the factory makes the back end with them.
    GetGraphicsCaps().hasDefaultVertexBuffer = true;
    RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, MakeRecordingDeviceWithDefaultBuffers);
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    // The client's default buffer is a wrapper record whose inner is the real device's own object.
    const VertexStreamSource stream = client.GetDefaultVertexBuffer(kGfxDefaultVertexBufferBlackWhite, 1);
    ASSERT_NE(stream.buffer, nullptr);
    EXPECT_EQ(static_cast<ThreadedBuffer*>(stream.buffer)->inner,
              m_Recording->GetDefaultVertexBufferObject(kGfxDefaultVertexBufferBlackWhite));
    DrawBuffersRange range;
    range.vertexCount = 1;
    client.DrawBuffers(nullptr, 2, &stream, 1, &range, 1, nullptr, kShaderChannelMaskColor);
    client.FinishRendering();
    const std::vector<DeviceCall> calls = EffectCalls(m_Recording->GetCallLog());
    // Exactly two effect calls, the first being the draw, so wrapping the default buffers sent no
    // buffer creation.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "DrawBuffers");
    DestroyDevice(); // the wrappers go, the real device's buffers stay its own
}
} // namespace
