#include "runtime/misc/PlayerShellStandIn.h"

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/misc/ApplicationInfo.h"
#include "runtime/threads/TimeToNanoseconds.h"

#include <climits>
#include <cstdint>
#include <unistd.h>

namespace systeminfo
{
int GetProcessorCount()
{
    // sysconf returns -1 when it cannot tell; that value, and any count too large for int, falls
    // back to 1.
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1 || count > INT_MAX)
        return 1;
    return static_cast<int>(count);
}
} // namespace systeminfo

double GetTimeSinceStartup()
{
    // Set on the first call, so that call returns 0 and every later call counts from it.
    static const std::uint64_t s_Start = GetMonotonicClockTicks();
    return static_cast<double>(TimeToNanoseconds(GetMonotonicClockTicks() - s_Start)) * 1e-9;
}

double GetTimeFromSystemBootToPlayerStartup()
{
    // The monotonic clock counts from boot; both readings are taken together.
    const double sinceStartup = GetTimeSinceStartup();
    return static_cast<double>(TimeToNanoseconds(GetMonotonicClockTicks())) * 1e-9 - sinceStartup;
}

void FillApplicationInfo(ApplicationInfo& info)
{
    // Only these three fields are written; every other field keeps whatever the caller put in it.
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
