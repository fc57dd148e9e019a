#pragma once
// The enabled culling groups, and their cull for each camera: bands and visibility of every
// group's spheres in jobs (after the camera's occlusion query), then the events of the groups
// that target the camera. Made and destroyed by the ordered start-up and shut-down. Main
// thread; the list does not change while a cull's jobs run.

#include "runtime/containers/DynamicArray.h"
#include "runtime/jobs/JobFence.h"

class CullingGroup;
struct CullingOutput;
struct SceneCullingParameters;

class CullingGroupManager
{
public:
    void AddCullingGroup(CullingGroup* group);
    // The last group moves into its slot.
    void RemoveCullingGroup(CullingGroup* group);
    const dynamic_array<CullingGroup*>& GetGroups() const { return m_Groups; }

    void CullAndSendEvents(const SceneCullingParameters& parameters, int cameraID, const CullingOutput& output,
                           const JobFence& dependsOn);

private:
    dynamic_array<CullingGroup*> m_Groups{kMemDynamicArray};
};

CullingGroupManager* GetCullingGroupManagerPtr();
// Every sphere of every group, in jobs of at least 256 spheres, on fence behind dependsOn.
void ScheduleCullingAllGroups(JobFence& fence, const SceneCullingParameters& parameters, int cameraID,
                              const CullingOutput& output, const dynamic_array<CullingGroup*>& groups,
                              const JobFence& dependsOn);
