#pragma once
// Stand-in for the managed runtime's services that the engine start, the housekeeping after
// a scene load and the shut-down call until the scripting runtime lands: the managed class
// managers, telling script objects that are not alive that they die, collecting the managed
// heap and unloading the runtime. Each does no work but append its name to the stand-ins'
// call log (runtime/core/callbacks/StandInCallLog.h). Replaced when the managed runtime is
// loaded; the callers keep these names. Main thread only.

void InitializeManagedClassManagers();
void CleanupManagedClassManagers();
// A script object that is neither active nor enabled is told it is about to be destroyed.
void WillDestroyScriptableObject();
void UnloadManagedRuntime();
void CollectManagedHeapFully();
