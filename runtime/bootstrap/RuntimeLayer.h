#pragma once
// The runtime layer under the engine: the memory manager, the virtual file system and the
// ordered start-up and shut-down callbacks. The process entry starts it before anything of
// the engine and stops it last; tools and tests start it on their own. Main thread only.

// Records the calling thread as the main thread, starts the memory manager and the virtual
// file system, then runs the ordered start-up callbacks. Does nothing while started.
void RuntimeInitialize();
// Runs the ordered shut-down callbacks, stops the virtual file system and the file layer,
// runs the memory manager's final maintenance, releases the log handlers and destroys the
// memory manager. Does nothing unless started.
void RuntimeCleanup();
bool IsRuntimeInitialized();
