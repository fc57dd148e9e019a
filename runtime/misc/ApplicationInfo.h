#pragma once
// The application-information record scripts and the online services read: identifier,
// version, installer name, install mode and sandbox type. The platform layer fills it on
// the first request; afterwards it does not change. One process-wide record exists between
// the ordered start-up and shut-down callbacks. Main thread.

#include "runtime/containers/String.h"

#include <cstdint>

class ApplicationInfo
{
public:
    explicit ApplicationInfo(MemLabelId label);

    const core::string& GetApplicationIdentifier();
    const core::string& GetApplicationVersion();
    const core::string& GetInstallerName();
    std::int32_t GetInstallMode();
    std::int32_t GetSandboxType();

    // What the platform layer writes on the first request.
    core::string m_ApplicationIdentifier;
    core::string m_ApplicationVersion;
    core::string m_InstallerName;
    std::int32_t m_InstallMode = 0;
    std::int32_t m_SandboxType = 0;

private:
    void FillOnce();

    bool m_Filled = false;
};

// Fills the record from the application bundle: identifier, version, installer name
// (empty), install mode (0) and sandbox type. Written by the platform layer.
void FillApplicationInfo(ApplicationInfo& info);

// Null outside the runtime's lifetime.
ApplicationInfo* GetApplicationInfo();
