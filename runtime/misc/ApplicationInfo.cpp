/*
 * Fills the process-wide application record lazily. Every getter calls FillOnce, which asks the
 * platform layer to write the fields on the first request only; GetApplicationInfo hands out the
 * single static instance, or null when it does not exist.
 */
#include "runtime/misc/ApplicationInfo.h"

#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace
{
RuntimeStatic<ApplicationInfo, true> s_ApplicationInfo(kMemManager, 16, "ApplicationInfo");
}

ApplicationInfo::ApplicationInfo(MemLabelId label)
    : m_ApplicationIdentifier(label), m_ApplicationVersion(label), m_InstallerName(label)
{
}

void ApplicationInfo::FillOnce()
{
    if (m_Filled)
        return;
    // The flag is set before filling, so a getter reached from inside FillApplicationInfo returns
    // the fields as they stand instead of filling again.
    m_Filled = true;
    FillApplicationInfo(*this);
}

const core::string& ApplicationInfo::GetApplicationIdentifier()
{
    FillOnce();
    return m_ApplicationIdentifier;
}

const core::string& ApplicationInfo::GetApplicationVersion()
{
    FillOnce();
    return m_ApplicationVersion;
}

const core::string& ApplicationInfo::GetInstallerName()
{
    FillOnce();
    return m_InstallerName;
}

std::int32_t ApplicationInfo::GetInstallMode()
{
    FillOnce();
    return m_InstallMode;
}

std::int32_t ApplicationInfo::GetSandboxType()
{
    FillOnce();
    return m_SandboxType;
}

ApplicationInfo* GetApplicationInfo()
{
    return s_ApplicationInfo.IsNull() ? nullptr : &*s_ApplicationInfo;
}
