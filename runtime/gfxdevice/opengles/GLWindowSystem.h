#pragma once
// The window system's side of the OpenGL back end, which the shell provides: the hidden
// master context (made on the first request and handed over with
// AssignMasterGraphicsContextGL) and its clean-up, the outputs of the secondary displays, and
// the downscaled buffer of a full-screen mode drawn before the window's present. The shell
// installs its implementation when it starts, before it starts the engine; main thread,
// except PreBlit, which runs where the window's context presents (the device's thread).
// Without one no context can be made, so the OpenGL device cannot start, and no secondary
// display gets an output.

#include "runtime/gfxdevice/opengles/GraphicsContextGL.h"

#include <cstdint>
#include <memory>

// One secondary display's output: a window with a context of its own.
class GLDisplayOutput
{
public:
    virtual ~GLDisplayOutput() = default;
    // Swaps the display's buffers; false when it has no drawable.
    virtual bool Present() = 0;
    virtual GraphicsContextGL* GetContext() const = 0;
    // The drawable's size in pixels.
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
};

class IGLWindowSystem
{
public:
    virtual ~IGLWindowSystem() = default;

    // Makes the master context at the level and assigns it; assigns none on failure.
    virtual void MakeMasterContext(GfxDeviceLevelGL level) = 0;
    // Releases the system's resources of the master context (the record stays the caller's).
    virtual void CleanupMasterContext(GraphicsContextGL* context) = 0;
    // The number of displays the system reports (the main one included).
    virtual int GetDisplayCount() = 0;
    // The activated output of a secondary display; null for the main display, one the
    // system does not offer and an output that cannot be made.
    virtual std::unique_ptr<GLDisplayOutput> ActivateDisplayOutput(std::uint32_t index) = 0;
    // Before the window's context presents: the downscaled buffer of a full-screen mode is
    // drawn into the window.
    virtual void PreBlit() = 0;
};

// The installed window system, or null. The setter stores its argument, null included.
IGLWindowSystem* GetIGLWindowSystem();
void SetIGLWindowSystem(IGLWindowSystem* windowSystem);
