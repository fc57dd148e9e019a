#pragma once
// Stand-in for the script bindings' data that game code reads until the bindings are
// generated: the engine module's table of (component, required component) pairs, by class
// name and namespace, resolved against the classes registered now. Game code reaches it
// through its component-requirement registry's query (runtime/gamecode/ComponentRequirements.h),
// which the engine start points here. Replaced when the bindings land; callers keep these
// names. Main thread only.

#include "runtime/gamecode/ComponentRequirements.h"

// The pairs resolved against the classes registered now (a class this build does not
// register is null).
const EngineModuleSpec& GetEngineModuleSpec();

// Points game code's requirement registry at the table (the engine start, before any
// component is added).
void RegisterScriptingBindingsStandIn();
