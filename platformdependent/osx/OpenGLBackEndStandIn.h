#pragma once
// Stand-in for what the shell's OpenGL contexts need of the OpenGL back end, which is not
// built yet: the graphics-context record and the back end's master and main contexts, making
// a context current, destroying the main context, presenting it, the largest swap interval
// its capabilities allow and the device level it asks for. Replaced when the back end lands;
// the callers keep these names.

struct CGLContext;

typedef int GfxDeviceLevelGL;
inline constexpr GfxDeviceLevelGL kGfxLevelCore32 = 8;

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
