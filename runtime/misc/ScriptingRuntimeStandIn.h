#pragma once
// Stand-in for the services of the scripting runtime that the core foundation calls:
// whether the managed runtime is up, and its lookup of compiled script methods by code
// address. Without a managed runtime both say "nothing": not initialised, no lookup.
// Replaced when the scripting runtime lands.

// Whether the managed runtime has been loaded and initialised.
bool IsMonoInitialized();
// Lets tests stand in for a loaded runtime.
void SetMonoInitializedStandIn(bool initialized);

// Names the managed method whose compiled code contains the address, or returns null;
// always null while no managed runtime is bound.
char* mono_pmip(void* address);
// Lets tests stand in for the runtime's lookup (null removes it).
void SetMonoPmipStandIn(char* (*lookup)(void* address));
