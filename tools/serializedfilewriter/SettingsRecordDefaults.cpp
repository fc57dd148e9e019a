#include "tools/serializedfilewriter/SettingsRecordDefaults.h"

#include "runtime/misc/BuildSettings.h"
#include "runtime/utilities/BuildIdentity.h"

void ApplySettingsRecordDefaults(Object& manager)
{
    if (manager.Is<BuildSettings>())
        static_cast<BuildSettings&>(manager).m_Version.assign(GetPlenxVersionString());
}
