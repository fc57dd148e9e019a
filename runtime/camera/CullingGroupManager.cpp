/*
 * Keeps every enabled culling group in one array. For one camera, it bands and culls all groups'
 * spheres in jobs and then sends their events. Scheduling snapshots each group's settings on the
 * main thread and cuts all spheres into work items, handing consecutive items to jobs of roughly
 * equal sphere counts. The group arrays the jobs point into must stay unchanged until the fence
 * completes.
 */
#include "runtime/camera/CullingGroupManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/camera/CullResults.h"
#include "runtime/camera/CullingGroup.h"
#include "runtime/camera/IUmbra.h"
#include "runtime/camera/SceneCulling.h"
#include "runtime/geometry/PlaneTests.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/jobs/Jobs.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <new>

namespace
{
RuntimeStatic<CullingGroupManager> s_Manager(kMemCulling, 16, "Culling", "CullingGroupManager");

// updateType bit 0 asks for visibility and bit 1 for distance bands.
struct CullingGroupData
{
    CullingGroup* group;
    int updateType;
    Vector3f referencePoint;
    const float* squaredDistances;
    std::size_t distanceCount;
    bool lastDistanceFinite;
};

struct WorkItem
{
    int group;
    std::uint32_t begin;
    std::uint32_t end;
};

struct CullingGroupsJobData
{
    CullingParameters parameters;
    const Umbra::OcclusionBuffer* occlusionBuffer;
    const bool* useOcclusionCulling;
    dynamic_array<CullingGroupData> groups{kMemTempJobAlloc};
    dynamic_array<WorkItem> items{kMemTempJobAlloc};
    // Job j handles items jobFirstItem[j] up to jobFirstItem[j + 1].
    dynamic_array<std::uint32_t> jobFirstItem{kMemTempJobAlloc};
};

void CalculateDistanceIndices(const CullingGroupData& data, const WorkItem& item)
{
    const Vector4f* spheres = data.group->GetBoundingSpheres();
    std::uint8_t* states = data.group->GetCurrentStates();
    for (std::uint32_t i = item.begin; i < item.end; ++i)
    {
        const Vector4f& s = spheres[i];
        const Vector3f d = Vector3f(s.x, s.y, s.z) - data.referencePoint;
        // u is the squared centre distance minus the squared radius, and the band counts the
        // squared distances below it. A centre 15 away with radius 5 gives u = 225 - 25 = 200;
        // against {100, 400}, only 100 counts, so the band is 1.
        const float u = Dot(d, d) - s.w * s.w;
        std::uint8_t band = 0;
        for (std::size_t k = 0; k < data.distanceCount; ++k)
            band += data.squaredDistances[k] < u ? 1 : 0;
        // Overwrites the whole byte and clears the visible bit, so visibility must be culled after
        // this.
        states[i] = band;
    }
}

void CullVisibility(const CullingGroupsJobData& job, const CullingGroupData& data, const WorkItem& item)
{
    std::uint8_t* states = data.group->GetCurrentStates();
    const Vector4f* spheres = data.group->GetBoundingSpheres();
    // Read through a pointer into the camera's CullingOutput, so that output must outlive the
    // jobs. Without the occlusion interface, the plain test with the culling parameters is used.
    if (*job.useOcclusionCulling)
    {
        if (IUmbra* umbra = GetIUmbra())
        {
            umbra->CullBoundingSpheresUmbra(spheres, job.occlusionBuffer, item.begin, item.end, states,
                                            CullingGroup::kVisibleBit, true);
            return;
        }
    }
    CullBoundingSpheresWithoutUmbra(job.parameters, spheres, item.begin, item.end, states, CullingGroup::kVisibleBit,
                                    true);
}

void CullGroupJob(void* userData, unsigned jobIndex)
{
    const CullingGroupsJobData& job = *static_cast<const CullingGroupsJobData*>(userData);
    for (std::uint32_t w = job.jobFirstItem[jobIndex]; w < job.jobFirstItem[jobIndex + 1]; ++w)
    {
        const WorkItem& item = job.items[w];
        const CullingGroupData& data = job.groups[static_cast<std::size_t>(item.group)];
        std::uint8_t* states = data.group->GetCurrentStates();
        switch (data.updateType)
        {
        // Type 0, a visibility-only group of another camera: its spheres are just marked
        // invisible.
        case 0:
            for (std::uint32_t i = item.begin; i < item.end; ++i)
                states[i] &= static_cast<std::uint8_t>(~CullingGroup::kVisibleBit);
            break;
        case 1:
            CullVisibility(job, data, item);
            break;
        case 2:
            CalculateDistanceIndices(data, item);
            break;
        // Type 3 bands first, because banding rewrites the byte, then culls.
        default:
            CalculateDistanceIndices(data, item);
            CullVisibility(job, data, item);
            break;
        }
        // A sphere past a finite last distance gets a band equal to the distance count and is
        // hidden; band 2 of {10, 20} is one example.
        if (data.lastDistanceFinite)
            for (std::uint32_t i = item.begin; i < item.end; ++i)
                if ((states[i] & CullingGroup::kDistanceMask) >= data.distanceCount)
                    states[i] &= static_cast<std::uint8_t>(~CullingGroup::kVisibleBit);
    }
}

// Runs after all the jobs and frees the shared data.
void CleanUpJob(void* userData)
{
    CullingGroupsJobData* job = static_cast<CullingGroupsJobData*>(userData);
    PLX_DELETE(job, kMemTempJobAlloc);
}
} // namespace

CullingGroupManager* GetCullingGroupManagerPtr()
{
    return s_Manager.Get();
}

void CullingGroupManager::AddCullingGroup(CullingGroup* group)
{
    group->SetManagerIndex(static_cast<int>(m_Groups.size()));
    m_Groups.push_back(group);
}

void CullingGroupManager::RemoveCullingGroup(CullingGroup* group)
{
    const int index = group->GetManagerIndex();
    // A stale or foreign index is ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= m_Groups.size() || m_Groups[static_cast<std::size_t>(index)] != group)
        return;
    // Swap-remove: the last group fills the slot and takes its index; if the group is itself last,
    // its index is reset to -1 right after.
    CullingGroup* last = m_Groups.back();
    m_Groups[static_cast<std::size_t>(index)] = last;
    last->SetManagerIndex(index);
    m_Groups.pop_back();
    group->SetManagerIndex(-1);
}

void ScheduleCullingAllGroups(JobFence& fence, const SceneCullingParameters& parameters, int cameraID,
                              const CullingOutput& output, const dynamic_array<CullingGroup*>& groups,
                              const JobFence& dependsOn)
{
    // With no groups, nothing is scheduled and the fence stays empty.
    if (groups.empty())
        return;
    CullingGroupsJobData* job = PLX_NEW(CullingGroupsJobData, kMemTempJobAlloc)();
    job->parameters = parameters;
    job->useOcclusionCulling = &output.useOcclusionCulling;
    // Fetched on the main thread, only when the camera's output used occlusion culling.
    job->occlusionBuffer = nullptr;
    if (output.useOcclusionCulling)
        if (IUmbra* umbra = GetIUmbra())
            job->occlusionBuffer = umbra->GetUmbraVisibilityOutputBuffer(output.umbraVisibility);
    std::uint64_t total = 0;
    for (CullingGroup* group : groups)
    {
        CullingGroupData data{group, group->GetUpdateType(), Vector3f(0, 0, 0), nullptr, 0, false};
        // Groups of other cameras keep only the distance bit, so 3 becomes 2 and 1 becomes 0: they
        // are banded or hidden, never culled for this camera.
        if (group->GetTargetCameraID() != cameraID)
            data.updateType &= 2;
        if ((data.updateType & 2) != 0)
        {
            data.referencePoint = group->GetEffectiveDistanceReferencePoint();
            data.squaredDistances = group->GetSquaredBoundingDistances();
            data.distanceCount = group->GetBoundingDistanceCount();
            data.lastDistanceFinite = !group->IsLastDistanceInfinite();
        }
        job->groups.push_back(data);
        total += group->GetBoundingSphereCount();
    }
    // Only empty groups: no cleanup job will run, so the data is freed here.
    if (total == 0)
    {
        PLX_DELETE(job, kMemTempJobAlloc);
        return;
    }
    const int jobs = std::max(1, CalculateJobCountWithMinIndicesPerJob(static_cast<int>(total), kMinNodesPerCullingJob));
    // Spheres per job, rounded up: 1000 spheres over 3 jobs gives 334.
    const std::uint64_t perJob = (total + static_cast<std::uint64_t>(jobs) - 1) / static_cast<std::uint64_t>(jobs);
    // Work items never span two groups; each job takes the items of its stretch of spheres.
    std::uint64_t position = 0;
    std::uint64_t jobEnd = perJob;
    job->jobFirstItem.push_back(0);
    // Each item ends at its group's end or the current job's boundary, whichever comes first.
    // Groups A and B of 500 each at 334 per job give: job 0 takes A[0,334); job 1 takes A[334,500)
    // and B[0,168); job 2 takes B[168,500).
    for (std::size_t g = 0; g < job->groups.size(); ++g)
    {
        const std::uint32_t count = job->groups[g].group->GetBoundingSphereCount();
        std::uint32_t begin = 0;
        while (begin < count)
        {
            const std::uint32_t end =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(count, begin + (jobEnd - position)));
            job->items.push_back(WorkItem{static_cast<int>(g), begin, end});
            position += end - begin;
            begin = end;
            if (position == jobEnd)
            {
                job->jobFirstItem.push_back(static_cast<std::uint32_t>(job->items.size()));
                jobEnd += perJob;
            }
        }
    }
    // Closes the last, short job, unless the spheres ended exactly on a boundary, which would
    // otherwise add an empty job.
    if (job->jobFirstItem.back() != job->items.size())
        job->jobFirstItem.push_back(static_cast<std::uint32_t>(job->items.size()));
    const std::uint32_t jobCount = static_cast<std::uint32_t>(job->jobFirstItem.size() - 1);
    // The jobs start after dependsOn; CleanUpJob frees the data after the last of them.
    ScheduleJobForEachDependsInternal(fence, CullGroupJob, job, jobCount, dependsOn, CleanUpJob, kHighJobPriority);
}

void CullingGroupManager::CullAndSendEvents(const SceneCullingParameters& parameters, int cameraID,
                                            const CullingOutput& output, const JobFence& dependsOn)
{
    JobFence fence;
    ScheduleCullingAllGroups(fence, parameters, cameraID, output, m_Groups, dependsOn);
    // Completed at once because the notify step reads the states the jobs write.
    if (!fence.IsEmpty())
        CompleteFenceInternal(fence);
    for (std::size_t i = 0; i < m_Groups.size(); ++i)
        if (m_Groups[i]->GetTargetCameraID() == cameraID)
        {
            m_Groups[i]->NotifyVisible();
            m_Groups[i]->NotifyInvisible();
        }
}
