#include "runtime/misc/ScriptingRuntimeStandIn.h"

namespace
{
bool s_MonoInitialized = false;
char* (*s_PmipLookup)(void* address) = nullptr;
} // namespace

char* mono_pmip(void* address)
{
    return s_PmipLookup != nullptr ? s_PmipLookup(address) : nullptr;
}

void SetMonoPmipStandIn(char* (*lookup)(void* address))
{
    s_PmipLookup = lookup;
}

bool IsMonoInitialized()
{
    return s_MonoInitialized;
}

void SetMonoInitializedStandIn(bool initialized)
{
    s_MonoInitialized = initialized;
}
