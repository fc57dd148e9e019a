#include "runtime/misc/PlayerShellStandIn.h"

#include "runtime/file/FileUtilities.h"
#include "runtime/file/PathNameUtility.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/misc/ApplicationInfo.h"
#include "runtime/threads/TimeToNanoseconds.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace systeminfo
{
int GetProcessorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1 || count > INT_MAX)
        return 1;
    return static_cast<int>(count);
}
} // namespace systeminfo

void OpenWithDefaultApp(const char* path)
{
    if (path == nullptr)
        return;
    char resolved[PATH_MAX];
    const char* target = realpath(path, resolved) != nullptr ? resolved : path;
    char program[] = "xdg-open";
    char* const argv[] = {program, const_cast<char*>(target), nullptr};

    // Fork twice so the opener is adopted by init and never left as a zombie of ours;
    // only async-signal-safe calls run between fork and exec.
    const pid_t child = fork();
    if (child < 0)
        return;
    if (child == 0)
    {
        const pid_t opener = fork();
        if (opener == 0)
        {
            execvp(program, argv);
            _exit(127);
        }
        _exit(opener < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
}

double GetTimeSinceStartup()
{
    static const std::uint64_t s_Start = GetMonotonicClockTicks();
    return static_cast<double>(TimeToNanoseconds(GetMonotonicClockTicks() - s_Start)) * 1e-9;
}

double GetTimeFromSystemBootToPlayerStartup()
{
    // The monotonic clock counts from boot; both readings are taken together.
    const double sinceStartup = GetTimeSinceStartup();
    return static_cast<double>(TimeToNanoseconds(GetMonotonicClockTicks())) * 1e-9 - sinceStartup;
}

namespace
{
Texture* s_SoftwareCursor = nullptr;
Vector2f s_CursorHotspot(0, 0);
} // namespace

Texture* Cursors::GetSoftwareCursor()
{
    return s_SoftwareCursor;
}

Vector2f Cursors::GetCursorHotspot()
{
    return s_CursorHotspot;
}

void Cursors::SetSoftwareCursorStandIn(Texture* texture, const Vector2f& hotspot)
{
    s_SoftwareCursor = texture;
    s_CursorHotspot = hotspot;
}

ScreenManagerStandIn& GetScreenManagerStandIn()
{
    static ScreenManagerStandIn s_ScreenManager;
    return s_ScreenManager;
}

namespace Cursors
{
void InitializeCursors(Texture2D* defaultCursor, const Vector2f& hotspot)
{
    InitializeCursorsCallStandIn& calls = GetInitializeCursorsCallsStandIn();
    ++calls.count;
    calls.cursor = defaultCursor;
    calls.hotspot = hotspot;
}

InitializeCursorsCallStandIn& GetInitializeCursorsCallsStandIn()
{
    static InitializeCursorsCallStandIn s_Calls;
    return s_Calls;
}
} // namespace Cursors

void FillApplicationInfo(ApplicationInfo& info)
{
    info.m_InstallerName.clear();
    info.m_InstallMode = 0;
    info.m_SandboxType = 0;
}

namespace
{
int s_SelectedRenderer = kGfxRendererNull;
int s_GfxInitedCount = 0;
} // namespace

extern "C" int PlenxGetSelectedRenderingAPI()
{
    return s_SelectedRenderer;
}

void SetSelectedRenderingAPIStandIn(int renderer)
{
    s_SelectedRenderer = renderer;
}

void PlenxGfxInitedCallback()
{
    ++s_GfxInitedCount;
}

int GetGfxInitedCallbackCountStandIn()
{
    return s_GfxInitedCount;
}

core::string FindPluginExecutable(const char* pluginName)
{
    const core::string plugins = AppendPathName(GetApplicationContentsPath(), core::string("Plugins"));
    core::string path = AppendPathNameExtension(AppendPathName(plugins, core::string(pluginName)), core::string("so"));
    if (IsFileCreated(path))
        return path;
    return core::string(pluginName);
}

namespace systeminfo
{
core::string GetPersistentDataPath()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return core::string();
    return AppendPathName(core::string(home), core::string("Library/Application Support"));
}

core::string GetTemporaryCachePath()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr ? core::string(folder) : core::string();
}
} // namespace systeminfo

namespace
{
int s_DisplayCount = 1;
unsigned s_ActiveDisplays = 1;
} // namespace

int PlenxDisplayManager_DisplayCount()
{
    return s_DisplayCount;
}

bool PlenxDisplayManager_DisplayActive(int display)
{
    return display >= 0 && display < 32 && (s_ActiveDisplays >> display & 1u) != 0;
}

void SetDisplaysStandIn(int count, unsigned activeMask)
{
    s_DisplayCount = count;
    s_ActiveDisplays = activeMask | 1u;
}
