#pragma once
// Fakes of the services above the device that the device reaches through its hooks: the
// textures (reload, release, back-buffer binding, the render-texture map, the release of
// shared pixels), the GPU fence pool
// and the shell's side of device creation (the selected rendering API, the work once the
// device is up). They count what reaches them and answer what the test sets. GfxDeviceTest
// installs them for every test; the tests of the libraries above the device that reuse the
// fixture get them too.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

struct SharedTextureData;

namespace gfxtest
{
struct FakeDeviceServices
{
    int reloadAll = 0;
    int releaseAll = 0;
    int setActiveBackBuffer = 0;
    bool renderTextureMapInitialized = false;
    int sharedTextureReleases = 0;
    SharedTextureData* lastReleasedTextureData = nullptr;
    bool fencePoolExists = false;
    int fenceSweeps = 0;
    // The rendering API the fake shell selected.
    int selectedRenderer = kGfxRendererNull;
    int graphicsInitializedCalls = 0;
};

FakeDeviceServices& GetFakeDeviceServices();
// Resets the fakes and points the device's texture, fence-pool and shell hooks at them.
void InstallFakeDeviceServices();
// Points those hooks at nothing again.
void RemoveFakeDeviceServices();
} // namespace gfxtest
