/*
 * Keeps the registered cameras' instance IDs in one heap list that exists only between
 * InitializeClass and CleanupClass, plus a window-size change counter and a key-sorted projector
 * list. Every camera operation does nothing while the list is absent. The projector list is a
 * function-local static, created on first use and independent of initialisation.
 */
#include "runtime/camera/RenderManagerStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/LiveObjects.h"
#include "runtime/camera/Camera.h"

#include <algorithm>

namespace
{
int s_Changes = 0;
dynamic_array<int>* s_Cameras = nullptr;

void Erase(int id)
{
    s_Cameras->erase(std::remove(s_Cameras->begin(), s_Cameras->end(), id), s_Cameras->end());
}
} // namespace

void RenderManager::InitializeClass()
{
    if (s_Cameras == nullptr)
        s_Cameras = PLX_NEW(dynamic_array<int>, kMemRenderer)(kMemRenderer);
}

void RenderManager::CleanupClass()
{
    PLX_DELETE(s_Cameras, kMemRenderer);
}

bool RenderManager::IsInitialized()
{
    return s_Cameras != nullptr;
}

void RenderManager::AddCamera(Camera* camera)
{
    if (s_Cameras == nullptr || camera == nullptr)
        return;
    // Removing the ID first keeps it in the list at most once, so a repeated add moves the camera
    // to the end.
    Erase(camera->GetInstanceID());
    s_Cameras->push_back(camera->GetInstanceID());
}

void RenderManager::RemoveCamera(Camera* camera)
{
    if (s_Cameras == nullptr || camera == nullptr)
        return;
    Erase(camera->GetInstanceID());
}

const dynamic_array<int>& RenderManager::GetCamerasStandIn()
{
    static const dynamic_array<int> s_None;
    return s_Cameras != nullptr ? *s_Cameras : s_None;
}

void RenderManager::OnWindowSizeHasChanged()
{
    // The change is counted even without the list. Cameras that no longer resolve or that draw
    // into a target texture are skipped.
    ++s_Changes;
    if (s_Cameras == nullptr)
        return;
    for (int id : *s_Cameras)
        if (Camera* camera = FindLiveObject<Camera>(id))
            if (camera->GetTargetTexture() == nullptr)
                camera->WindowSizeHasChanged();
}

int RenderManager::GetWindowSizeChangeCountStandIn()
{
    return s_Changes;
}

Camera* RenderManager::GetCurrentCameraPtr()
{
    return nullptr;
}

namespace RenderManager
{
namespace
{
dynamic_array<ProjectorStandIn>& Projectors()
{
    static dynamic_array<ProjectorStandIn> projectors(kMemRenderer);
    return projectors;
}
} // namespace

void AddProjectorStandIn(const ProjectorStandIn& projector)
{
    dynamic_array<ProjectorStandIn>& list = Projectors();
    std::size_t i = 0;
    // Scans linearly to the first key not below the new one. An equal key is overwritten;
    // otherwise inserting there keeps the list sorted.
    while (i < list.size() && list[i].key < projector.key)
        ++i;
    if (i < list.size() && list[i].key == projector.key)
        list[i] = projector;
    else
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), projector);
}

void RemoveProjectorStandIn(int key)
{
    dynamic_array<ProjectorStandIn>& list = Projectors();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].key == key)
        {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

const dynamic_array<ProjectorStandIn>& GetProjectorsStandIn()
{
    return Projectors();
}
} // namespace RenderManager
