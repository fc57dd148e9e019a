#pragma once
// Stand-in for the OpenGL back end, which is not built yet: the graphics-context record and
// the back end's master and main contexts, making a context current, destroying the main
// context, presenting it, the largest swap interval its capabilities allow and the device
// level it asks for; the device itself, which draws nothing of the scene but clears the back
// buffer at the start of each frame, keeps the downscaled off-screen buffer of a full-screen
// mode as a real framebuffer and presents the window and the secondary displays; and the
// display manager of the secondary displays. The window system's part (the master context,
// the secondary displays' outputs, the downscaled buffer's blit) is the shell's, reached
// through GLWindowSystem.h; device creation reaches the device through the factories that
// RegisterOpenGLBackEndStandIn registers. Replaced when the back end lands; the callers keep
// these names.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/opengles/GfxDeviceLevelGL.h"
#include "runtime/math/RectT.h"

#include <cstdint>
#include <memory>

struct CGLContext;
class GfxDevice;
class GLDisplayOutput;
class RenderSurfaceBase;


// A context of the back end; the first field is the system context.
struct GraphicsContextGL
{
    CGLContext* context = nullptr;
    bool IsValid() const { return context != nullptr; }
};

// The master context, made (MakeMasterGLContext) on first use; may be invalid when that failed.
GraphicsContextGL* GetMasterGraphicsContext();
void AssignMasterGraphicsContextGL(const GraphicsContextGL& context);
bool IsMasterGraphicsContextValid();
// The window's context; null before the first mode is set.
GraphicsContextGL* GetMainGraphicsContext();
// Makes the context the main one and current.
bool ActivateGraphicsContextGL(GraphicsContextGL* context);
bool ActivateGraphicsContext(GraphicsContextGL* context);
// Makes the context the main context (the previous main is not destroyed: the screen
// manager destroys it once the new one is in place).
void SetMainGraphicsContextGL(GraphicsContextGL* context);
// Destroys the previous main context kept while a new one was made.
void DestroyMainContextGL();
// The window's present: the downscaled-buffer blit, then the swap.
bool PresentContextGL(GraphicsContextGL* context);
// The back end's clean-up of its contexts at graphics shut-down: nothing with any other back
// end than OpenGL (the null device made none).
void CleanupGraphicsContextsGL();

// The capabilities' largest swap interval (tests set it).
int GetMaxSwapIntervalStandIn();
void SetMaxSwapIntervalStandIn(int interval);
GfxDeviceLevelGL GetRequestedDeviceLevel();

// The colour (red, green, blue, alpha) the device clears the back buffer and every active
// secondary display to at the start of a frame, until cameras draw.
inline constexpr float kGLESStandInClearColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};

// The OpenGL device for renderer 8, 11 or 17, on the master context (made on first use) and,
// once the screen manager made one, the window's main context. Null for any other renderer
// and when no master context can be made or made current; the device creation then falls
// back as for any back end that fails to start.
GfxDevice* CreateGLESGfxDevice(GfxDeviceRenderer renderer);

// Binds framebuffer 0 (the window's) for drawing and reading in the current context;
// nothing without one.
void BindDefaultFramebufferGL();

// Copies the colour of an off-screen surface of the device, source rectangle (0, 0, its
// width, its height), into the destination rectangle of framebuffer 0 of the current
// context (its origin at the bottom row, as the framebuffer's), scaling linearly. False (nothing done)
// for a surface without a framebuffer of its own or without a current context.
bool BlitSurfaceToDefaultFramebufferGL(const RenderSurfaceBase* source, const RectInt& destination);

// The outputs of the secondary displays (1 to kMaxDisplayDevices - 1), one each, activated
// once and kept until clean-up. Main thread, on the device's thread.
class DisplayManagerGLES
{
public:
    DisplayManagerGLES();
    ~DisplayManagerGLES();
    DisplayManagerGLES(const DisplayManagerGLES&) = delete;
    DisplayManagerGLES& operator=(const DisplayManagerGLES&) = delete;

    // True once the display has its output (a later call changes nothing); false for the
    // main display, an index outside the table and an output that cannot be made.
    bool ActivateDisplay(std::uint32_t index);
    // The display's output, or null when it is not active.
    GLDisplayOutput* GetDisplay(std::uint32_t index) const;
    // Swaps every active output; the calling thread's current context is the last output's
    // afterwards (the caller puts its own back).
    void Present();
    // Destroys every output (their windows close).
    void Cleanup();

private:
    std::unique_ptr<GLDisplayOutput> m_Displays[kMaxDisplayDevices];
};

// The shell's graphics option for batch mode; the contexts need nothing of it.
void SetGraphicsBatchMode(bool batchMode);

// Registers the OpenGL device as the back end of renderers 8, 11 and 17 (the engine start,
// before the device is made).
void RegisterOpenGLBackEndStandIn();
