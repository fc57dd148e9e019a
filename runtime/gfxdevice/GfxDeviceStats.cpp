/*
 * Resets, times and copies the device's frame statistics, and works out screen memory from the
 * screen size. BeginFrameStats sets the collecting flag and stamps the start time from the startup
 * clock. Each End call clears the flag and adds the elapsed time to the client or render total, so
 * several begin/end pairs in one frame add up. ResetFrame clears the counters but not the frame
 * times.
 */
#include "runtime/gfxdevice/GfxDeviceStats.h"

#include "runtime/utilities/StartupClock.h"

GfxDeviceStats::GfxDeviceStats() = default;

void GfxDeviceStats::ResetUsedTextures()
{
    for (std::uint64_t& value : m_UsedTextures)
        value = 0;
}

void GfxDeviceStats::ResetFrame()
{
    m_StateStats.Reset();
    m_DrawStats.Reset();
    m_ClientStats.Reset();
    ResetUsedTextures();
}

void GfxDeviceStats::ResetClientStats()
{
    m_ClientStats.Reset();
    m_ClientFrameTime = 0.0f;
}

void GfxDeviceStats::BeginFrameStats()
{
    m_StatsEnabled = true;
    m_FrameStartTime = GetTimeSinceStartup();
}

void GfxDeviceStats::EndClientFrameStats()
{
    m_StatsEnabled = false;
    m_ClientFrameTime += static_cast<float>(GetTimeSinceStartup() - m_FrameStartTime);
}

void GfxDeviceStats::EndRenderFrameStats()
{
    m_StatsEnabled = false;
    m_RenderFrameTime += static_cast<float>(GetTimeSinceStartup() - m_FrameStartTime);
}

void GfxDeviceStats::CopyAllDrawStats(const GfxDeviceStats& other)
{
    m_StateStats = other.m_StateStats;
    m_DrawStats = other.m_DrawStats;
    m_ClientStats = other.m_ClientStats;
    for (int i = 0; i < 8; ++i)
        m_UsedTextures[i] = other.m_UsedTextures[i];
    m_ClientFrameTime = other.m_ClientFrameTime;
    m_RenderFrameTime = other.m_RenderFrameTime;
}

void GfxDeviceStats::CopyClientStats(const GfxDeviceStats& other)
{
    m_ClientStats = other.m_ClientStats;
    m_ClientFrameTime = other.m_ClientFrameTime;
}

void GfxDeviceStats::SetScreenParams(int width, int height, int backbufferBPP, int frontbufferBPP, int depthBPP)
{
    m_ScreenWidth = width;
    m_ScreenHeight = height;
    if (backbufferBPP >= 0)
        m_ScreenBackbufferBPP = backbufferBPP;
    if (frontbufferBPP >= 0)
        m_ScreenFrontbufferBPP = frontbufferBPP;
    if (depthBPP >= 0)
        m_ScreenDepthBPP = depthBPP;
    // The product is taken in 64 bits so that a large screen cannot overflow int; for example,
    // 1920 x 1080 at 4 + 4 + 4 bytes per pixel gives 24,883,200 bytes.
    m_ScreenBytes = static_cast<std::uint64_t>(static_cast<std::int64_t>(width) * height *
                                               (m_ScreenBackbufferBPP + m_ScreenFrontbufferBPP + m_ScreenDepthBPP));
}
