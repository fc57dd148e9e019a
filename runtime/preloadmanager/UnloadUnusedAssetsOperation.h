#pragma once
// Releases the serialized files nothing uses any more (loading thread), then destroys every
// asset that nothing references (main thread). It does not allow parallel execution: the
// loading thread starts nothing else until the collection ran, so no load races the sweep.

#include "runtime/preloadmanager/PreloadManagerOperation.h"

class UnloadUnusedAssetsOperation : public PreloadManagerOperation
{
public:
    UnloadUnusedAssetsOperation(MemLabelId label, bool includeManagedRoots)
        : PreloadManagerOperation(label), m_IncludeManagedRoots(includeManagedRoots)
    {
    }

    void Perform() override;
    void IntegrateMainThread() override;
    bool GetAllowParallelExecution() const override { return false; }
    core::string GetDebugName() const override { return core::string("UnloadUnusedAssets"); }

private:
    bool m_IncludeManagedRoots;
};

// Makes the operation, queues it and returns it with the creator's reference, which the
// caller owns. Main thread.
UnloadUnusedAssetsOperation* CreateUnloadUnusedAssetsOperation(bool includeManagedRoots);
