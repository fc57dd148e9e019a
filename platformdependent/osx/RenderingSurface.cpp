#include "platformdependent/osx/RenderingSurface.h"

#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/misc/PlayerSettings.h"

extern "C"
{
std::int32_t PlenxGetDesiredMSAASampleCount()
{
    return 0;
}

std::int32_t PlenxGetSRGBRequested()
{
    return GetActiveColorSpace() == kLinearColorSpace ? 1 : 0;
}

std::int32_t PlenxGetWideColorRequested()
{
    return GetActiveColorGamut() == 3 ? 1 : 0;
}

std::int32_t PlenxMetalFramebufferOnly()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->metalFramebufferOnly ? 1 : 0;
}

std::int32_t PlenxDisableDepthAndStencilBuffers()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->disableDepthAndStencilBuffers ? 1 : 0;
}
}

bool PlatformIsColorGamutSupported(std::int32_t gamut)
{
    if (gamut == 0)
        return true;
    if (gamut == 3)
        return PlenxDeviceIsWideColorSupported() != 0;
    return false;
}

std::int32_t GetActiveColorGamut()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
        return 0;
    for (std::int32_t gamut : settings->m_ColorGamuts)
        if (PlatformIsColorGamutSupported(gamut))
            return gamut;
    return 0;
}
