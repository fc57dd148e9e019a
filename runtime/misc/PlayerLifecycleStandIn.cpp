#include "runtime/misc/PlayerLifecycleStandIn.h"

namespace
{
PlayerSettings* s_PlayerSettings = nullptr;
} // namespace

PlayerSettings* GetPlayerSettingsPtr()
{
    return s_PlayerSettings;
}

PlayerSettings& GetPlayerSettings()
{
    return *s_PlayerSettings;
}

void SetPlayerSettingsStandIn(PlayerSettings* settings)
{
    s_PlayerSettings = settings;
    if (settings == nullptr)
        return;
    for (int type = 0; type < kLogTypeNumLevels; ++type)
        SetStackTraceLogType(static_cast<LogType>(type), settings->m_StackTraceTypes[type]);
}
