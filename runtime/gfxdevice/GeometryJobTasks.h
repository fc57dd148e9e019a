#pragma once
// Schedules the geometry jobs of renderers that build vertices on the CPU, remembers which
// buffers are open for writing behind which fence, and closes the writes when the renderer
// asks for the result or at the end of the frame. One per device; every operation runs on
// the thread that owns the real device, the jobs on job workers.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GeometryJobData.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/DynamicVBO.h"
#include "runtime/jobs/JobFence.h"

#include <cstdint>

class GfxDevice;

class GeometryJobTasks
{
public:
    explicit GeometryJobTasks(MemLabelId label);
    ~GeometryJobTasks();
    GeometryJobTasks(const GeometryJobTasks&) = delete;
    GeometryJobTasks& operator=(const GeometryJobTasks&) = delete;

    // Maps each instruction's buffer ranges on the device and schedules the job on its data,
    // in batches of 64. With client buffers the buffers are the render-thread client's
    // records and the real buffers behind them are mapped.
    void ScheduleGeometryJobs(GfxDevice& device, GeometryJobFunc* jobFunction,
                              const GeometryJobInstruction* instructions, std::uint32_t count, bool clientBuffers);
    // Waits for the task's job and ends its buffer writes.
    void PutGeometryJobFence(GfxDevice& device, std::uint32_t fenceIndex);
    // Puts every task, then finishes the pending dynamic-buffer task.
    void EndGeometryJobFrame(GfxDevice& device);

    // Takes one dynamic-buffer chunk for all jobs (strides: the least common multiple of the
    // jobs' strides), points each job's record at its part and schedules the jobs, the
    // clean-up after the last. The previous pending task is finished first. The chunk keeps
    // the id of outChunk when that handle is of the current frame; outChunk receives it.
    void ScheduleDynamicVBOGeometryJobs(GfxDevice& device, DynamicVBOGeometryJobFunc* jobFunction,
                                        DynamicVBOGeometryJobCleanupFunc* cleanupFunction,
                                        DynamicVBOGeometryJobFenceFunc* fenceFunction,
                                        DynamicVBOGeometryJobData* data, std::uint32_t jobCount,
                                        GfxPrimitiveType topology, DynamicVBOChunkHandle* outChunk);
    // Waits for the pending dynamic-buffer jobs and releases their chunk.
    void PutDynamicVBOGeometryJobFence(GfxDevice& device);

    bool HasPendingDynamicVBOTask() const { return m_ScheduledDynamicVBOTasks != m_FinishedDynamicVBOTasks; }
    std::size_t GetTaskCount() const { return m_Tasks.size(); }

private:
    struct GeometryJobTask
    {
        GfxBuffer* vertexBuffer = nullptr;
        GfxBuffer* indexBuffer = nullptr;
        std::uint32_t vertexSize = 0;
        std::uint32_t indexSize = 0;
        JobFence fence;
    };

    struct DynamicVBOGeometryJobTask
    {
        DynamicVBOChunkHandle handle;
        std::uint32_t vertexCount = 0;
        std::uint32_t indexCount = 0;
        JobFence fence;
        std::uint32_t scheduledIndex = 0;

        void Reset();
    };

    void PutTask(GfxDevice& device, GeometryJobTask& task);
    void FinalizeDynamicVBOTask(GfxDevice& device, DynamicVBOGeometryJobTask& task);

    dynamic_array<GeometryJobTask> m_Tasks;
    DynamicVBOGeometryJobTask m_DynamicVBOTask;
    std::uint32_t m_ScheduledDynamicVBOTasks = 0;
    std::uint32_t m_FinishedDynamicVBOTasks = 0;
};
