#pragma once
// Stand-in for the render manager until a camera's frame lands: its global state, created
// and destroyed with the graphics settings' class (GraphicsSettings::InitializeClass), and
// the cameras registered with it, kept in one plain list in registration order (a camera
// stands in it at most once; the depth-ordered on-screen and off-screen lists arrive with
// the frame). A new screen size reaches every registered camera that draws to the screen;
// no camera is being rendered until cameras render.
// Replaced when the camera's frame lands; the callers keep these names. Main thread.

#include "runtime/containers/DynamicArray.h"

#include <cstdint>

class Camera;
class PerThreadPageAllocator;
class RenderNodeQueue;

namespace RenderManager
{
void InitializeClass();
void CleanupClass();
// Whether the class is initialised (the list exists).
bool IsInitialized();

// A second registration of a camera moves it to the end; a camera not registered is not
// removed. Without the class initialised both do nothing.
void AddCamera(Camera* camera);
void RemoveCamera(Camera* camera);
// The registered cameras by instance ID.
const dynamic_array<int>& GetCamerasStandIn();

// Every registered camera without a target texture refreshes its aspect.
void OnWindowSizeHasChanged();
int GetWindowSizeChangeCountStandIn();
// The camera being rendered, or null.
Camera* GetCurrentCameraPtr();

// The projectors by key, in key order: none until projectors land (tests add fakes). Each
// writes its node at nodeIndex and says whether it did.
typedef bool (*PrepareProjectorNodeStandIn)(int key, std::uint32_t nodeIndex, void* projector, RenderNodeQueue& queue,
                                            PerThreadPageAllocator& pages);
struct ProjectorStandIn
{
    int key;
    void* projector;
    PrepareProjectorNodeStandIn prepare;
};
// Kept sorted by key; a key already present is replaced.
void AddProjectorStandIn(const ProjectorStandIn& projector);
void RemoveProjectorStandIn(int key);
const dynamic_array<ProjectorStandIn>& GetProjectorsStandIn();
} // namespace RenderManager
