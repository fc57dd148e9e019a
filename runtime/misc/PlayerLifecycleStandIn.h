#pragma once
// Stand-in for the services of the player lifecycle that the core foundation calls:
// runtime start and shut-down. Replaced when the player lifecycle lands; its callers keep
// these names.

// ---- Runtime start and shut-down ----------------------------------------------------

// Starts the runtime on the main thread: records the main thread, builds the memory
// manager's allocators, starts the virtual file system and runs the ordered start-up
// callbacks. Does nothing while the runtime is started.
void RuntimeInitialize();
// Runs the ordered shut-down callbacks, stops the virtual file system (the current
// directory becomes empty), runs the memory manager's final maintenance, releases
// the log handlers and destroys the memory manager. Does nothing unless started.
void RuntimeCleanup();
bool IsRuntimeInitialized();
