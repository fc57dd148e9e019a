/*
 * Builds a resource load request. The operation records the path and collects the instance IDs of
 * every matching resource, together with its dependencies, into its load list. It then joins the
 * preload queue, which performs it later.
 */
#include "runtime/scenemanager/LoadResourceOperation.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/misc/ResourceManager.h"
#include "runtime/preloadmanager/PreloadManager.h"

LoadResourceOperation* LoadResourceOperation::LoadResource(const core::string& path)
{
    LoadResourceOperation* operation = PLX_NEW(LoadResourceOperation, kMemFile)(kMemFile);
    operation->m_Path = path;
    if (Object* object = GetManagerPtrFromContext(ManagerContext::kResourceManager))
    {
        const ResourceManager& resources = *static_cast<ResourceManager*>(object);
        // An empty path selects every resource. Any other path selects only the entries the
        // manager files under that path.
        const ResourceManager::Range range = path.empty() ? resources.GetAll() : resources.GetPathRange(path);
        for (auto it = range.first; it != range.second; ++it)
            resources.FindDependencies(it->second.GetInstanceID(), operation->m_InstanceIDs);
    }
    GetPreloadManager().AddToQueue(operation);
    return operation;
}
