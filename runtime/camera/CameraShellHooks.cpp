/*
 * Holds the single hooks table and answers display and world-playing queries through it, with
 * defaults when a hook is unset.
 */
#include "runtime/camera/CameraShellHooks.h"

#include "runtime/baseclasses/ManagerContext.h"

CameraShellHooks& GetCameraShellHooks()
{
    static CameraShellHooks s_Hooks;
    return s_Hooks;
}

bool IsCameraDisplayActive(int displayIndex)
{
    if (displayIndex < 0)
        return false;
    if (displayIndex == 0)
        return true;
    const CameraShellHooks& hooks = GetCameraShellHooks();
    return hooks.isDisplayActive != nullptr && hooks.isDisplayActive(displayIndex);
}

bool GetCameraDisplayRenderingSize(int displayIndex, int& width, int& height)
{
    const CameraShellHooks& hooks = GetCameraShellHooks();
    // For a negative index or a missing hook, width and height are left untouched and the result
    // is false.
    return displayIndex >= 0 && hooks.getDisplayRenderingSize != nullptr &&
           hooks.getDisplayRenderingSize(displayIndex, width, height);
}

bool IsCameraWorldPlayingThisFrame()
{
    const CameraShellHooks& hooks = GetCameraShellHooks();
    return hooks.isWorldPlayingThisFrame != nullptr ? hooks.isWorldPlayingThisFrame() : IsWorldPlaying();
}
