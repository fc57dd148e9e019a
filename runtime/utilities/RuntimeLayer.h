#pragma once
// The runtime layer under the engine: the memory manager and the ordered start-up and
// shut-down callbacks, the file systems' among them. The process entry starts it before
// anything of the engine and stops it last; tools and tests start it on their own. Main
// thread only.

// Records the calling thread as the main thread, starts the memory manager, then runs the
// ordered start-up callbacks (the virtual file system's first of all). Does nothing while
// started.
void RuntimeInitialize();
// Runs the ordered shut-down callbacks (the virtual file system's, then the file layer's,
// after all others), runs the memory manager's final maintenance, releases the log
// handlers and destroys the memory manager. Does nothing unless started.
void RuntimeCleanup();
bool IsRuntimeInitialized();
