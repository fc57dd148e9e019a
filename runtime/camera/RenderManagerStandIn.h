#pragma once
// Stand-in for the render manager's reaction to a new screen size, which the cameras'
// subsystem builds: the calls are counted for tests. Replaced when that subsystem lands.

namespace RenderManager
{
void OnWindowSizeHasChanged();
int GetWindowSizeChangeCountStandIn();
} // namespace RenderManager
