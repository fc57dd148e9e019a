/*
 * Holds the installed hooks record as a borrowed pointer; installing replaces the previous one,
 * and null removes it.
 */
#include "runtime/gamecode/ScriptBehaviourHooks.h"

namespace
{
const ScriptBehaviourHooks* s_Hooks = nullptr;
} // namespace

void SetScriptBehaviourHooks(const ScriptBehaviourHooks* hooks)
{
    s_Hooks = hooks;
}

const ScriptBehaviourHooks* GetScriptBehaviourHooks()
{
    return s_Hooks;
}
