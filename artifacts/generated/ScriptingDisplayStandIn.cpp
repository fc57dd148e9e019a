/*
 * Keeps a copy of the last display-handle list passed in, so tests can read back what was sent.
 */
#include "artifacts/generated/ScriptingDisplayStandIn.h"

namespace
{
dynamic_array<std::intptr_t>& List()
{
    static dynamic_array<std::intptr_t> s_List;
    return s_List;
}
} // namespace

void RecreateDisplayListStandIn(const dynamic_array<std::intptr_t>& handles)
{
    List() = handles;
}

const dynamic_array<std::intptr_t>& GetRecreatedDisplayListStandIn()
{
    return List();
}
