/*
 * A file-local pointer, null until set, is what the getter returns.
 */
#include "runtime/math/PlayerSettingsStandIn.h"

namespace
{
PlayerSettings* s_PlayerSettings = nullptr;
}

PlayerSettings* GetPlayerSettingsPtr()
{
    return s_PlayerSettings;
}

void SetPlayerSettingsStandIn(PlayerSettings* settings)
{
    s_PlayerSettings = settings;
}
