#pragma once
// How the OpenGL device's GL context follows the device between threads. While a render
// thread drives the device, the context current on the thread that gives the device up
// moves with it: Release takes it off the releasing thread, Acquire makes it current on the
// acquiring one (the main context when none was handed over). Without a render thread the
// context never moves and both do nothing. Called by the device's thread-ownership
// operations only; one hand-over at a time (the render-thread client serialises them).

class ContextGLES
{
public:
    // True while a master context exists.
    static bool IsValid();
    static void Destroy() {}
    // A context is never lost here: true, and not recreated.
    static bool HandleInvalidState(bool* recreated);
    // True on success (always without a render thread).
    static bool Acquire();
    static void Release();
    // Presents the main context (PresentContextGL).
    static void Present();
};
