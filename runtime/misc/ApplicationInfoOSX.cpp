// The application-information record filled from the main bundle.
#include "runtime/misc/ApplicationInfo.h"

#include "platform/foundation/Bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A sandboxed process sees neither the system's private folders nor its shell.
std::int32_t DetermineSandboxType()
{
    struct stat info;
    if (::stat("/private/var/lib/", &info) == 0 && S_ISDIR(info.st_mode))
        return 1;
    const int shell = ::open("/bin/bash", O_RDONLY | O_CLOEXEC);
    if (shell >= 0)
    {
        ::close(shell);
        return 1;
    }
    return 2;
}
} // namespace

void FillApplicationInfo(ApplicationInfo& info)
{
    const Bundle& bundle = Bundle::Main();
    info.m_ApplicationIdentifier = bundle.GetInfoString("CFBundleIdentifier").c_str();
    core::string version = bundle.GetInfoString("CFBundleShortVersionString");
    if (version.empty())
        version = bundle.GetInfoString("CFBundleVersion");
    info.m_ApplicationVersion = version.c_str();
    info.m_InstallerName.clear();
    info.m_InstallMode = 0;
    info.m_SandboxType = DetermineSandboxType();
}
