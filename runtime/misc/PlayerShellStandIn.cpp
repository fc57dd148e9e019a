#include "runtime/misc/PlayerShellStandIn.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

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
