#pragma once
// The asynchronous form of the script resource loader: every resource under a path (all
// resources for an empty path) and their dependencies, read in file order on the loading
// thread and integrated like any object-list load.

#include "runtime/containers/String.h"
#include "runtime/preloadmanager/LoadOperation.h"

class LoadResourceOperation : public LoadOperation
{
public:
    explicit LoadResourceOperation(MemLabelId label) : LoadOperation(label) { SetKeepRequestOrder(false); }

    // Queues the load; the caller owns the creator's reference. Without a resource manager
    // the operation loads nothing and completes.
    static LoadResourceOperation* LoadResource(const core::string& path);
    core::string GetDebugName() const override { return m_Path; }

private:
    core::string m_Path;
};
