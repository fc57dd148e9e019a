/*
 * Drives two kinds of CPU geometry jobs for a device. Plain geometry jobs have their buffer ranges
 * mapped before they are scheduled and are tracked in slots picked by the low bits of their fence
 * id. PutGeometryJobFence or EndGeometryJobFrame waits on a slot's fence and only then ends the
 * writes that actually began. Dynamic-buffer jobs share one chunk of the dynamic vertex buffer,
 * sized from all their records. At most one such task is pending at a time: it is held in
 * m_DynamicVBOTask, counted by the scheduled/finished pair, and released before the next one is
 * scheduled or at the end of the frame.
 */
#include "runtime/gfxdevice/GeometryJobTasks.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxRenderThreadHooks.h"
#include "runtime/jobs/JobBatchDispatcher.h"
#include "runtime/jobs/Jobs.h"

namespace
{
constexpr std::uint32_t kInitialTaskCapacity = 128;
constexpr std::int32_t kGeometryJobBatchSize = 64;

// Euclid's algorithm. For (12, 16): r = 12 gives (16, 12), r = 4 gives (12, 4), r = 0 gives (4,
// 0), so the result is 4.
std::uint32_t GreatestCommonDivisor(std::uint32_t a, std::uint32_t b)
{
    while (b != 0)
    {
        const std::uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

std::uint32_t LeastCommonMultiple(std::uint32_t a, std::uint32_t b)
{
    // A zero operand acts as the identity, so an accumulator that starts at 0 takes the first
    // stride as it is. LCM(0, 12) = 12, then LCM(12, 16) = 12 / 4 * 16 = 48. Dividing before
    // multiplying keeps the intermediate value small.
    if (a == 0 || b == 0)
        return a != 0 ? a : b;
    return a / GreatestCommonDivisor(a, b) * b;
}

std::uint64_t AlignUp(std::uint64_t offset, std::uint32_t stride)
{
    // Rounds up to the next multiple of the stride. An offset of 20 with stride 12 becomes 24. A
    // stride of 0 leaves the offset unchanged.
    return stride == 0 ? offset : (offset + stride - 1) / stride * stride;
}

std::uint32_t DivideRoundingUp(std::uint64_t bytes, std::uint32_t stride)
{
    // Ceiling division: 80 bytes at stride 48 gives 2. A zero stride gives a count of zero.
    return stride == 0 ? 0 : static_cast<std::uint32_t>((bytes + stride - 1) / stride);
}

// Maps one buffer range of an instruction for its job; a range that cannot be mapped leaves
// the job without that buffer and the task without a write to end.
void MapRange(GfxDevice& device, GfxBuffer* buffer, std::uint32_t offset, std::uint32_t size, bool clientBuffers,
              void*& outWritePtr, std::uint32_t& outWriteSize, GfxBuffer*& outTaskBuffer, std::uint32_t& outTaskSize)
{
    GfxBuffer* target = buffer;
    // Client buffers are only records, so the real buffer behind them is the one mapped. Without
    // the hook the client record itself is used.
    if (buffer != nullptr && clientBuffers)
        if (auto getRealBuffer = GetGfxRenderThreadHooks().getRealBuffer)
            target = getRealBuffer(buffer);
    outWritePtr = target != nullptr ? device.BeginBufferWrite(target, offset, size) : nullptr;
    outWriteSize = size;
    // Only a successful map is recorded in the task, so PutTask ends exactly the writes that
    // began. The job still receives the requested size, but with a null pointer.
    if (outWritePtr != nullptr)
    {
        outTaskBuffer = target;
        outTaskSize = size;
    }
}
} // namespace

void GeometryJobTasks::DynamicVBOGeometryJobTask::Reset()
{
    // Drops the fence without waiting. Callers complete it before resetting.
    ClearFenceWithoutSync(fence);
    handle = DynamicVBOChunkHandle();
    vertexCount = 0;
    indexCount = 0;
}

GeometryJobTasks::GeometryJobTasks(MemLabelId label) : m_Tasks(label)
{
}

GeometryJobTasks::~GeometryJobTasks() = default;

void GeometryJobTasks::ScheduleGeometryJobs(GfxDevice& device, GeometryJobFunc* jobFunction,
                                            const GeometryJobInstruction* instructions, std::uint32_t count,
                                            bool clientBuffers)
{
    JobBatchDispatcher dispatcher(kNormalJobPriority, kGeometryJobBatchSize);
    m_Tasks.reserve(kInitialTaskCapacity);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const GeometryJobInstruction& instruction = instructions[i];
        // The low bits of the fence id pick the slot. A later id with the same low bits lands on
        // the same slot.
        const std::uint32_t index = instruction.fenceID & UniqueIDGenerator::kIndexMask;
        if (index >= m_Tasks.size())
            m_Tasks.resize_initialized(index + 1, GeometryJobTask(), kDoubleOnResize);

        GeometryJobTask& task = m_Tasks[index];
        GeometryJobData& jobData = *instruction.jobData;
        MapRange(device, instruction.vertexBuffer, instruction.vertexOffset, instruction.vertexSize, clientBuffers,
                 jobData.vertexWritePtr, jobData.vertexWriteSize, task.vertexBuffer, task.vertexSize);
        MapRange(device, instruction.indexBuffer, instruction.indexOffset, instruction.indexSize, clientBuffers,
                 jobData.indexWritePtr, jobData.indexWriteSize, task.indexBuffer, task.indexSize);
        // Scheduled with no dependency. The job's fence is written into the slot so that a later
        // put can wait on it.
        dispatcher.ScheduleJobDependsInternal(task.fence, reinterpret_cast<JobFunc>(jobFunction), &jobData,
                                              JobFence());
    }
}

void GeometryJobTasks::PutTask(GfxDevice& device, GeometryJobTask& task)
{
    // The renderer may free the job's data as soon as the put returns, so the job is waited
    // for even when none of its buffers could be mapped.
    if (!task.fence.IsEmpty())
        CompleteFenceInternal(task.fence);
    // Writes are ended only after the fence has completed, because the job writes through the
    // mapped pointer until then.
    if (task.vertexBuffer != nullptr)
        device.EndBufferWrite(task.vertexBuffer, task.vertexSize);
    if (task.indexBuffer != nullptr)
        device.EndBufferWrite(task.indexBuffer, task.indexSize);
    task.vertexBuffer = nullptr;
    task.indexBuffer = nullptr;
    task.vertexSize = 0;
    task.indexSize = 0;
}

void GeometryJobTasks::PutGeometryJobFence(GfxDevice& device, std::uint32_t fenceIndex)
{
    if (fenceIndex < m_Tasks.size())
        PutTask(device, m_Tasks[fenceIndex]);
}

void GeometryJobTasks::EndGeometryJobFrame(GfxDevice& device)
{
    // Every slot is visited, including slots with no job this frame; PutTask skips the empty fence
    // and the null buffers.
    for (std::size_t i = 0; i < m_Tasks.size(); ++i)
        PutTask(device, m_Tasks[i]);
    PutDynamicVBOGeometryJobFence(device);
}

void GeometryJobTasks::FinalizeDynamicVBOTask(GfxDevice& device, DynamicVBOGeometryJobTask& task)
{
    // The chunk came from this buffer, so it exists unless the device is being torn down.
    DynamicVBO* vbo = device.GetDynamicVBOPtr();
    // Guards against a released or foreign handle, so a stale handle releases nothing.
    if (vbo != nullptr && vbo->IsHandleValid(task.handle))
        vbo->ReleaseChunk(task.handle, task.vertexCount, task.indexCount);
}

void GeometryJobTasks::PutDynamicVBOGeometryJobFence(GfxDevice& device)
{
    // Equal counters mean every scheduled task has already been finished.
    if (!HasPendingDynamicVBOTask())
        return;
    CompleteFenceInternal(m_DynamicVBOTask.fence);
    FinalizeDynamicVBOTask(device, m_DynamicVBOTask);
    m_DynamicVBOTask.Reset();
    // Brings the finished count back level with the scheduled count, which clears the pending
    // state.
    ++m_FinishedDynamicVBOTasks;
}

void GeometryJobTasks::ScheduleDynamicVBOGeometryJobs(GfxDevice& device, DynamicVBOGeometryJobFunc* jobFunction,
                                                      DynamicVBOGeometryJobCleanupFunc* cleanupFunction,
                                                      DynamicVBOGeometryJobFenceFunc* fenceFunction,
                                                      DynamicVBOGeometryJobData* data, std::uint32_t jobCount,
                                                      GfxPrimitiveType topology, DynamicVBOChunkHandle* outChunk)
{
    // Only one pending task fits in m_DynamicVBOTask, so the previous task is waited for and
    // released before it is overwritten.
    PutDynamicVBOGeometryJobFence(device);

    DynamicVBOJobChunk* chunks = data->chunks;
    std::uint32_t vertexStride = 0;
    std::uint32_t indexStride = 0;
    for (std::uint32_t i = 0; i < jobCount; ++i)
    {
        // All jobs share one stride for the chunk. Its start is therefore a multiple of every
        // job's stride, and each job's part begins on a whole vertex of its own stride.
        vertexStride = LeastCommonMultiple(vertexStride, chunks[i].vertexStride);
        indexStride = LeastCommonMultiple(indexStride, chunks[i].indexStride);
    }

    std::uint64_t vertexBytes = 0;
    std::uint64_t indexBytes = 0;
    for (std::uint32_t i = 0; i < jobCount; ++i)
    {
        // Lays out bytes exactly as the placement loop below does. Example: 3 vertices at stride
        // 12 take 36 bytes; AlignUp(36, 16) = 48 plus 2 vertices at stride 16 gives 80. With the
        // shared stride 48, the count is 2 (96 bytes).
        vertexBytes = AlignUp(vertexBytes, chunks[i].vertexStride) +
                      static_cast<std::uint64_t>(chunks[i].vertexStride) * chunks[i].vertexCount;
        indexBytes = AlignUp(indexBytes, chunks[i].indexStride) +
                     static_cast<std::uint64_t>(chunks[i].indexStride) * chunks[i].indexCount;
    }
    std::uint32_t vertexCount = DivideRoundingUp(vertexBytes, vertexStride);
    std::uint32_t indexCount = DivideRoundingUp(indexBytes, indexStride);

    // The caller's handle names the chunk: a handle of the current frame keeps its id, so
    // commands written before the jobs ran can already name it.
    DynamicVBOChunkHandle chunk = outChunk != nullptr ? *outChunk : DynamicVBOChunkHandle();
    // Pointers from the caller's handle are cleared, so hasMemory reflects only what GetChunk
    // returned.
    chunk.vertexData = nullptr;
    chunk.indexData = nullptr;
    // With nothing to write, no chunk is taken. The jobs still run, with null pointers in every
    // record.
    if (vertexCount != 0 || indexCount != 0)
        device.GetDynamicVBO().GetChunk(vertexStride, vertexCount, indexStride, indexCount, topology, &chunk);

    const bool hasMemory = chunk.vertexData != nullptr || chunk.indexData != nullptr;
    std::uint64_t vertexOffset = 0;
    std::uint64_t indexOffset = 0;
    for (std::uint32_t i = 0; i < jobCount; ++i)
    {
        DynamicVBOJobChunk& record = chunks[i];
        vertexOffset = AlignUp(vertexOffset, record.vertexStride);
        indexOffset = AlignUp(indexOffset, record.indexStride);
        // A record with a zero count, or a chunk without that buffer, gets null; the job must test
        // it.
        record.vertexData = hasMemory && chunk.vertexData != nullptr && record.vertexCount != 0
                                ? static_cast<std::uint8_t*>(chunk.vertexData) + vertexOffset
                                : nullptr;
        record.indexData = hasMemory && chunk.indexData != nullptr && record.indexCount != 0
                               ? reinterpret_cast<std::uint8_t*>(chunk.indexData) + indexOffset
                               : nullptr;
        vertexOffset += static_cast<std::uint64_t>(record.vertexStride) * record.vertexCount;
        indexOffset += static_cast<std::uint64_t>(record.indexStride) * record.indexCount;
    }
    if (!hasMemory)
    {
        vertexCount = 0;
        indexCount = 0;
    }

    JobFence fence;
    // The cleanup function runs once, after the last job completes.
    ScheduleJobForEachDependsInternal(fence, reinterpret_cast<JobForEachFunc>(jobFunction), data, jobCount, JobFence(),
                                      reinterpret_cast<JobCompletionFunc>(cleanupFunction));
    // Only a task that owns memory is recorded. Otherwise the counters stay equal and nothing is
    // released later.
    if (hasMemory)
    {
        m_DynamicVBOTask.handle = chunk;
        m_DynamicVBOTask.vertexCount = vertexCount;
        m_DynamicVBOTask.indexCount = indexCount;
        m_DynamicVBOTask.fence = fence;
        m_DynamicVBOTask.scheduledIndex = m_ScheduledDynamicVBOTasks;
        ++m_ScheduledDynamicVBOTasks;
    }
    if (outChunk != nullptr)
        *outChunk = chunk;
    // The caller receives the fence while this function still holds it. The task keeps its own
    // copy.
    if (fenceFunction != nullptr)
        fenceFunction(fence);
    // Drops the local reference without waiting; the jobs keep running.
    ClearFenceWithoutSync(fence);
}
