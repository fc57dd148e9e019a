#pragma once
// Stand-in for the managed call that gives the scripts' Display class its list of native
// display handles ("RecreateDisplayList" of "PlenxEngine.Display"): the last list is kept
// for tests. Replaced when the scripting bindings land.

#include "runtime/containers/DynamicArray.h"

#include <cstdint>

void RecreateDisplayListStandIn(const dynamic_array<std::intptr_t>& handles);
const dynamic_array<std::intptr_t>& GetRecreatedDisplayListStandIn();
