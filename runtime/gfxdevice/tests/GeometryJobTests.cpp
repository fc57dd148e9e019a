// Geometry jobs on the job system, writing into mapped buffers and dynamic-buffer chunks.
#include "runtime/gfxdevice/GeometryJobTasks.h"

#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/jobs/JobBatchDispatcher.h"
#include "runtime/jobs/JobQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
using gfxtest::RecordingDevice;

// Each test gets a job queue with 2 workers. TearDown destroys it before the device fixture goes,
// the reverse of SetUp.
class GeometryJobTest : public gfxtest::GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        CreateJobQueue("Plenx Job System", "Worker Thread", 2);
    }
    void TearDown() override
    {
        DestroyJobQueue();
        GfxDeviceTest::TearDown();
    }

    GfxBuffer* MakeBuffer(RecordingDevice& device, std::uint64_t size, GfxBufferTarget target)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.target = target;
        // The buffer starts without initial data.
        return device.CreateBuffer(desc, nullptr, 0);
    }
};

// head must stay the first member, because FillJob casts the GeometryJobData pointer back to
// FillJobData.
struct FillJobData
{
    GeometryJobData head;
    std::uint8_t value = 0;
    std::atomic<int>* runs = nullptr;
};

void FillJob(GeometryJobData* data)
{
    FillJobData* job = reinterpret_cast<FillJobData*>(data);
    // With the 5 ms sleep, a put that returned before its job finished would find the bytes still
    // unset, and the checks after it would catch that.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (job->head.vertexWritePtr != nullptr)
        std::memset(job->head.vertexWritePtr, job->value, job->head.vertexWriteSize);
    if (job->head.indexWritePtr != nullptr)
        std::memset(job->head.indexWritePtr, job->value + 1, job->head.indexWriteSize);
    job->runs->fetch_add(1);
}

TEST_F(GeometryJobTest, JobsWriteIntoMappedRangesThatThePutCloses)
{
    RecordingDevice device;
    GfxBuffer* vertices = MakeBuffer(device, 64, kGfxBufferTargetVertex);
    GfxBuffer* indices = MakeBuffer(device, 16, kGfxBufferTargetIndex);

    // An id whose slot was used before carries its version in the high byte.
    UniqueIDGenerator& ids = device.GetGeometryJobIDGenerator();
    // Destroying an id and creating another reuses its slot, which bumps the version stored above
    // bit 24.
    ids.DestroyID(ids.CreateID());
    const UniqueSmallID reused = ids.CreateID();
    ASSERT_NE(reused >> 24, 0u);
    const UniqueSmallID fresh = ids.CreateID();

    std::atomic<int> runs{0};
    FillJobData jobs[2];
    GeometryJobInstruction instructions[2];
    for (int i = 0; i < 2; ++i)
    {
        jobs[i].value = static_cast<std::uint8_t>(0x10 * (i + 1));
        jobs[i].runs = &runs;
        instructions[i].jobData = &jobs[i].head;
        instructions[i].vertexBuffer = vertices;
        instructions[i].vertexOffset = 32u * static_cast<std::uint32_t>(i);
        instructions[i].vertexSize = 32;
    }
    instructions[0].fenceID = reused;
    instructions[0].indexBuffer = indices;
    instructions[0].indexOffset = 4;
    instructions[0].indexSize = 8;
    instructions[1].fenceID = fresh;
    device.ScheduleGeometryJobsInternal(FillJob, instructions, 2);
    // The low 24 bits are the slot, so the task table needs at least slot + 1 entries.
    EXPECT_GE(device.GetGeometryJobTasks().GetTaskCount(), (reused & 0xFFFFFFu) + 1);

    // Waits only for job 0, which wrote vertex bytes 0 to 31 with 0x10 and index bytes 4 to 11
    // with 0x11. It ends both writes and destroys the id. Job 1 may or may not have run yet.
    device.PutGeometryJobFence(reused);
    EXPECT_GE(runs.load(), 1);
    ASSERT_EQ(device.endedWrites.size(), 2u);
    EXPECT_EQ(device.endedWrites[0].buffer, vertices);
    EXPECT_EQ(device.endedWrites[0].bytes, 32u);
    EXPECT_EQ(device.endedWrites[1].buffer, indices);
    EXPECT_EQ(device.endedWrites[1].bytes, 8u);
    EXPECT_FALSE(ids.Exists(reused));
    EXPECT_EQ(device.GetBufferBytes(vertices)[0], 0x10);
    EXPECT_EQ(device.GetBufferBytes(indices)[4], 0x11);
    // Byte 3 lies before the index range that starts at offset 4.
    EXPECT_EQ(device.GetBufferBytes(indices)[3], 0x00);

    // A second put of the same id, or of an id never handed out, does nothing.
    device.PutGeometryJobFence(reused);
    device.PutGeometryJobFence(0x00FFFFF0u);
    EXPECT_EQ(device.endedWrites.size(), 2u);

    // The end of the frame closes what is still open and forgets every id.
    device.EndGeometryJobFrame();
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(device.endedWrites.size(), 3u);
    EXPECT_EQ(device.GetBufferBytes(vertices)[63], 0x20);
    EXPECT_FALSE(ids.Exists(fresh));
    device.DeleteBuffer(vertices);
    device.DeleteBuffer(indices);
}

TEST_F(GeometryJobTest, AJobWhoseBuffersCannotBeMappedIsStillWaitedFor)
{
    RecordingDevice device;
    // Mapping is refused, so the job is handed null write pointers.
    device.refuseBufferMapping = true;
    GfxBuffer* vertices = MakeBuffer(device, 64, kGfxBufferTargetVertex);
    std::atomic<int> runs{0};
    FillJobData job;
    job.runs = &runs;
    GeometryJobInstruction instruction;
    instruction.fenceID = device.GetGeometryJobIDGenerator().CreateID();
    instruction.jobData = &job.head;
    instruction.vertexBuffer = vertices;
    instruction.vertexSize = 64;
    device.ScheduleGeometryJobsInternal(FillJob, &instruction, 1);
    // The put still waits for the job even though it has no mapped range to close.
    device.PutGeometryJobFence(instruction.fenceID);
    // The renderer may free the job's data now: the job must have finished.
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(job.head.vertexWritePtr, nullptr);
    EXPECT_TRUE(device.endedWrites.empty());
    device.DeleteBuffer(vertices);
}

struct DynamicJobState
{
    // Atomic counters, because workers update them while the test thread reads them.
    std::atomic<int> runs{0};
    std::atomic<int> cleanups{0};
    int fenceCallbacks = 0;
};
// CountFence receives only the fence, so it reaches the state through this global.
DynamicJobState* s_DynamicState = nullptr;

void WriteDynamicJob(DynamicVBOGeometryJobData* data, unsigned index)
{
    const DynamicVBOJobChunk& chunk = data->chunks[index];
    if (chunk.vertexData != nullptr)
        std::memset(chunk.vertexData, 0xA0 + static_cast<int>(index), chunk.vertexStride * chunk.vertexCount);
    static_cast<DynamicJobState*>(data->userData)->runs.fetch_add(1);
}
void CleanupDynamicJob(DynamicVBOGeometryJobData* data)
{
    static_cast<DynamicJobState*>(data->userData)->cleanups.fetch_add(1);
}
void CountFence(const JobFence& fence)
{
    // Only a non-empty fence is counted.
    if (!fence.IsEmpty())
        ++s_DynamicState->fenceCallbacks;
}

TEST_F(GeometryJobTest, DynamicBufferJobsShareOneChunkAlignedToEveryStride)
{
    RecordingDevice device;
    DynamicJobState state;
    s_DynamicState = &state;
    DynamicVBOJobChunk chunks[2];
    chunks[0].vertexCount = 3;
    chunks[0].vertexStride = 12;
    chunks[0].indexStride = 2;
    chunks[1].vertexCount = 5;
    chunks[1].vertexStride = 16;
    chunks[1].indexStride = 2;
    DynamicVBOGeometryJobData data;
    data.chunks = chunks;
    data.userData = &state;

    DynamicVBOChunkHandle first;
    device.ScheduleDynamicVBOGeometryJobsInternal(WriteDynamicJob, CleanupDynamicJob, CountFence, &data, 2,
                                                  kPrimitiveTriangles, &first);
    gfxtest::TestDynamicVBO& vbo = device.GetTestVBO();
    // 48 is the smallest size that both 12 and 16 divide. Chunk 0's 36 bytes round up to 48, and
    // chunk 1's 80 bytes follow, making 128. That rounds up to 3 vertices of 48 bytes.
    EXPECT_EQ(vbo.lastVertexStride, 48u);
    EXPECT_EQ(vbo.lastVertexCount, 3u) << "128 bytes in 48-byte vertices";
    EXPECT_EQ(vbo.lastIndexCount, 0u);
    EXPECT_EQ(static_cast<std::uint8_t*>(chunks[0].vertexData), static_cast<std::uint8_t*>(first.vertexData));
    EXPECT_EQ(static_cast<std::uint8_t*>(chunks[1].vertexData), static_cast<std::uint8_t*>(first.vertexData) + 48);
    // No index space is reserved, since both index counts are 0.
    EXPECT_EQ(chunks[0].indexData, nullptr);
    EXPECT_EQ(state.fenceCallbacks, 1);
    EXPECT_TRUE(device.GetGeometryJobTasks().HasPendingDynamicVBOTask());

    // A second schedule releases the first chunk before asking for its own.
    DynamicVBOChunkHandle second;
    device.ScheduleDynamicVBOGeometryJobsInternal(WriteDynamicJob, CleanupDynamicJob, nullptr, &data, 2,
                                                  kPrimitiveTriangles, &second);
    ASSERT_EQ(vbo.chunksRequested, 2);
    // The first chunk's release happened before the second chunk was requested, and it committed 3
    // vertices.
    EXPECT_EQ(vbo.releasesAtLastChunk, 1u);
    EXPECT_EQ(vbo.releases[0].chunkId, first.chunkId);
    EXPECT_EQ(vbo.releases[0].vertexCount, 3u);
    EXPECT_GE(state.runs.load(), 2) << "the first jobs finished before their chunk was released";

    device.EndGeometryJobFrame();
    EXPECT_EQ(state.runs.load(), 4);
    // One cleanup for each schedule.
    EXPECT_EQ(state.cleanups.load(), 2);
    EXPECT_FALSE(device.GetGeometryJobTasks().HasPendingDynamicVBOTask());
    EXPECT_EQ(vbo.releases.size(), 2u);
    // Chunk 1 sits at offset 48 and was filled with 0xA0 + 1.
    EXPECT_EQ(static_cast<std::uint8_t*>(second.vertexData)[48], 0xA1);
    s_DynamicState = nullptr;
}

TEST_F(GeometryJobTest, DynamicBufferJobsWithoutAChunkGetNoPointersAndReleaseNothing)
{
    RecordingDevice device;
    DynamicJobState state;
    s_DynamicState = &state;
    DynamicVBOJobChunk chunk;
    chunk.vertexCount = 4;
    chunk.vertexStride = 16;
    chunk.indexCount = 6;
    chunk.indexStride = 2;
    // Given a stale pointer, so the check below shows the schedule clears it.
    chunk.vertexData = &chunk; // stale pointers are replaced
    DynamicVBOGeometryJobData data;
    data.chunks = &chunk;
    data.userData = &state;
    // The next chunk request fails.
    device.GetTestVBO().failNextChunks = 1;
    device.ScheduleDynamicVBOGeometryJobsInternal(WriteDynamicJob, CleanupDynamicJob, CountFence, &data, 1,
                                                  kPrimitiveTriangles, nullptr);
    EXPECT_EQ(chunk.vertexData, nullptr);
    EXPECT_EQ(chunk.indexData, nullptr);
    EXPECT_FALSE(device.GetGeometryJobTasks().HasPendingDynamicVBOTask());
    device.EndGeometryJobFrame();
    // The jobs ran (and returned at once) without a chunk to release.
    while (state.cleanups.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(device.GetTestVBO().releases.empty());
    s_DynamicState = nullptr;
}
class CommitCounter : public RecordingDevice
{
public:
    // Counts the vertex declaration commits that reach the device.
    int commits = 0;
    void CommitVertexDecls() override { ++commits; }
};

void CountAsyncJob(GfxDeviceAsyncCommand* command)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The command pointer is really the test's atomic counter, cast back here.
    reinterpret_cast<std::atomic<int>*>(command)->fetch_add(1);
}

TEST_F(GeometryJobTest, AsyncJobsOfTheFrameAreCompletedAtItsEnd)
{
    CommitCounter device;
    std::atomic<int> runs{0};
    GfxDeviceAsyncCommand* command = reinterpret_cast<GfxDeviceAsyncCommand*>(&runs);
    {
        JobBatchDispatcher dispatcher;
        const JobFence first = device.ScheduleAsyncJob(CountAsyncJob, command, JobFence(), dispatcher);
        // The second job depends on the first through the first job's fence.
        device.ScheduleAsyncJob(CountAsyncJob, command, first, dispatcher);
    }
    EXPECT_EQ(device.GetPendingAsyncJobCount(), 2u);
    device.EndAsyncJobFrame();
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(device.GetPendingAsyncJobCount(), 0u);
    // In direct threading mode, ending the async frame commits no vertex declarations.
    EXPECT_EQ(device.commits, 0);

    SetGfxThreadingMode(kGfxThreadingModeLegacyJobs);
    device.EndAsyncJobFrame();
    EXPECT_EQ(device.commits, 1) << "legacy graphics jobs commit the vertex declarations they made";
    // Set back to direct mode, so tests run after this one are not left in legacy-jobs mode.
    SetGfxThreadingMode(kGfxThreadingModeDirect);
}
} // namespace
