#pragma once
// The GL contexts the shell and the OpenGL device share. The hidden master context is made
// on first demand (by the window system, for the forced level or else the requested one)
// and owns the shared objects until the player quits; the main context is the window's (or,
// in batch mode, one drawing into an off-screen buffer), replaced when the screen mode
// changes, and falls back to the master when destroyed. Making a context current goes
// through these helpers so that the device switches its per-context records with it.
//
// Thread rules: the helpers that change contexts take the device's thread ownership when
// a device exists and the caller is not the device's thread (PresentContextGL,
// DestroyContextGL, DestroyMainContextGL, CleanupMasterContext), and ActivateGraphicsContext
// does so whenever it runs on the main thread. The globals have no lock: only the thread
// that owns the device, or the main thread holding its ownership, touches them.

#include "runtime/gfxdevice/opengles/GfxDeviceLevelGL.h"

struct CGLContext;

// A context of the back end; its first field is the system context.
struct GraphicsContextGL
{
    CGLContext* context = nullptr;
    bool IsValid() const { return context != nullptr; }
};

// Flags of ActivateGraphicsContextGL: bit 2 (kGLActivateNoFlush) skips flushing the
// context current before; the other bits are the caller's reasons and change nothing here.
inline constexpr int kGLActivateNoFlush = 0x04;

// The level the device's Init asked for; the master context is made for the forced level
// (g_ForcedGLLevel) when one is set, else for this one.
extern GfxDeviceLevelGL g_RequestedGLLevel;
GfxDeviceLevelGL GetRequestedDeviceLevel();

// The master context, made first through the window system when none exists; null when it
// cannot be made (a failed attempt is not repeated until CleanupMasterContext).
GraphicsContextGL* GetMasterGraphicsContext();
bool IsMasterGraphicsContextValid();
// Takes the heap record the window system made (null: none).
void AssignMasterGraphicsContextGL(GraphicsContextGL* context);

GraphicsContextGL* GetMainGraphicsContext();
void SetMainGraphicsContext(GraphicsContextGL* context);

// Makes the context current on the calling thread, flushing the one current before unless
// flags has kGLActivateNoFlush. A refusal is printed ("GLContext: CGLSetCurrentContext()
// failed: ...") and otherwise ignored: the result is always true.
bool ActivateGraphicsContextGL(const GraphicsContextGL& context, int flags);
// The same with the device told: it then draws into that context (unless skipDevice).
bool ActivateGraphicsContext(GraphicsContextGL* context, bool skipDevice, int flags);
// Presents the context's drawable into the window framebuffer and advances the device's
// buffer frame; nothing for a null context. True when the drawable was flushed.
bool PresentContextGL(GraphicsContextGL* context);
// Releases the context (the device forgets its records of it), deletes the record and
// nulls the caller's pointer. The master given here is logged as an error and still released.
void DestroyContextGL(GraphicsContextGL*& context, bool unused = false);
// Destroys the main context unless it is the master, which then becomes the main context.
void DestroyMainContextGL();
// Releases the master context through the window system, at quit.
void CleanupMasterContext();
