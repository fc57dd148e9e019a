#pragma once
// Unloads one scene in queue order with the loads. It keeps only the scene's handle: a scene
// that vanished before the operation ran (removed by a single load) is skipped.

#include "runtime/preloadmanager/PreloadManagerOperation.h"

class PlenxScene;

class UnloadSceneOperation : public PreloadManagerOperation
{
public:
    UnloadSceneOperation(MemLabelId label, PlenxScene& scene);

    void Perform() override {}
    void IntegrateMainThread() override;
    core::string GetDebugName() const override { return core::string("UnloadScene"); }

private:
    int m_SceneHandle;
};
