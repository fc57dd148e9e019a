#pragma once
// Stand-in for the render manager, which the cameras' subsystem builds: its reaction to a new
// screen size (the calls are counted for tests) and the camera being rendered (none until
// cameras render). Replaced when that subsystem lands.

class Camera;

namespace RenderManager
{
void OnWindowSizeHasChanged();
int GetWindowSizeChangeCountStandIn();
// The camera being rendered, or null.
Camera* GetCurrentCameraPtr();
} // namespace RenderManager
