#pragma once
// What the cameras ask of the layers above them: the rendering size and activity of the
// computer's displays (the shell keeps the display table and installs these when it starts,
// before the engine starts) and whether the world plays this frame (the player loop's sample,
// installed by the engine's start). Without them a camera knows only the main display,
// always active, and samples the world's state itself. Display indices outside the table
// (negative ones included) name no display. Main thread.

struct CameraShellHooks
{
    // False when the index names no display; otherwise its rendering size.
    bool (*getDisplayRenderingSize)(int displayIndex, int& width, int& height) = nullptr;
    bool (*isDisplayActive)(int displayIndex) = nullptr;
    bool (*isWorldPlayingThisFrame)() = nullptr;
};

CameraShellHooks& GetCameraShellHooks();

// Through the hooks: display 0 is always active; negative indices never are.
bool IsCameraDisplayActive(int displayIndex);
bool GetCameraDisplayRenderingSize(int displayIndex, int& width, int& height);
bool IsCameraWorldPlayingThisFrame();
