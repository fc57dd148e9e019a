/*
 * Lists the X server's displays through RandR, falling back to the single X screen when the
 * extension is missing, and answers mode queries for them. Every query reads the current screen
 * resources, walks the active outputs with ForEachActiveOutput and frees what it read before
 * returning, so nothing is cached between calls. A separate slot holds the one observer the event
 * pump calls on RandR changes.
 */
#include "platform/appkit/ToolkitScreen.h"

#include "platform/appkit/ToolkitDisplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace
{
// Replaced by each ToolkitSetScreenParametersObserver call; null means no one is told.
void (*s_ScreenObserver)() = nullptr;

double ModeRefreshRate(const XRRModeInfo& mode)
{
    // Zero totals would divide by zero; such a mode reports 0 Hz.
    if (mode.hTotal == 0 || mode.vTotal == 0)
        return 0;
    double vTotal = static_cast<double>(mode.vTotal);
    if (mode.modeFlags & RR_DoubleScan)
        vTotal *= 2;
    if (mode.modeFlags & RR_Interlace)
        vTotal /= 2;
    // Refresh is pixel clock over pixels per frame: a 148500000 Hz clock with hTotal 2200 and
    // vTotal 1125 gives 148500000 / 2475000 = 60 Hz. Double scan doubles the lines per frame,
    // interlace halves them.
    return static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * vTotal);
}

// Linear search of the resources' mode list; null when the ID is not there.
const XRRModeInfo* FindMode(const XRRScreenResources* resources, RRMode id)
{
    for (int i = 0; i < resources->nmode; ++i)
        if (resources->modes[i].id == id)
            return &resources->modes[i];
    return nullptr;
}

// Owns one read of the current screen resources and frees it on destruction; copying is deleted so
// it is never freed twice. With no display the resources stay null and every walk visits nothing.
struct ScreenResources
{
    explicit ScreenResources(Display* display)
        : m_Display(display),
          m_Resources(display != nullptr ? XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display)) : nullptr)
    {
    }
    ~ScreenResources()
    {
        if (m_Resources != nullptr)
            XRRFreeScreenResources(m_Resources);
    }
    ScreenResources(const ScreenResources&) = delete;
    ScreenResources& operator=(const ScreenResources&) = delete;

    Display* m_Display;
    XRRScreenResources* m_Resources;
};

bool HasRandR(Display* display)
{
    int eventBase = 0;
    int errorBase = 0;
    return display != nullptr && XRRQueryExtension(display, &eventBase, &errorBase);
}

// Visits each output that drives a CRTC with its output and CRTC information.
template <typename Visit>
void ForEachActiveOutput(const ScreenResources& res, Visit visit)
{
    if (res.m_Resources == nullptr)
        return;
    for (int i = 0; i < res.m_Resources->noutput; ++i)
    {
        XRROutputInfo* output = XRRGetOutputInfo(res.m_Display, res.m_Resources, res.m_Resources->outputs[i]);
        if (output == nullptr)
            continue;
        // Only outputs that drive a CRTC and are not reported disconnected are visited.
        if (output->crtc != 0 && output->connection != RR_Disconnected)
        {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(res.m_Display, res.m_Resources, output->crtc);
            if (crtc != nullptr)
            {
                // The output and CRTC information are freed right after the visit, so the visitor
                // must copy what it keeps.
                visit(res.m_Resources->outputs[i], *output, *crtc);
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(output);
    }
}
} // namespace

dynamic_array<ToolkitScreen> ToolkitGetScreens()
{
    dynamic_array<ToolkitScreen> screens;
    Display* display = ToolkitGetDisplay();
    if (display == nullptr)
        return screens;
    if (!HasRandR(display))
    {
        // A server without RandR: its one X screen is the one display.
        ToolkitScreen screen;
        screen.number = 1;
        screen.frame = RectInt(0, 0, DisplayWidth(display, DefaultScreen(display)),
                               DisplayHeight(display, DefaultScreen(display)));
        screen.widthMM = DisplayWidthMM(display, DefaultScreen(display));
        screen.heightMM = DisplayHeightMM(display, DefaultScreen(display));
        screen.isMain = true;
        screens.push_back(screen);
        return screens;
    }
    ScreenResources res(display);
    // None when the server names no primary output; then no output matches below.
    const RROutput primary = XRRGetOutputPrimary(display, DefaultRootWindow(display));
    ForEachActiveOutput(res, [&](RROutput id, const XRROutputInfo& output, const XRRCrtcInfo& crtc) {
        ToolkitScreen screen;
        screen.number = static_cast<std::uint32_t>(id);
        screen.frame = RectInt(crtc.x, crtc.y, static_cast<int>(crtc.width), static_cast<int>(crtc.height));
        screen.widthMM = static_cast<std::int32_t>(output.mm_width);
        screen.heightMM = static_cast<std::int32_t>(output.mm_height);
        if (screen.widthMM == 0 || screen.heightMM == 0)
        {
            // Outputs of virtual servers report no size of their own: the X screen's size,
            // in the share of it the output covers, stands in.
            const int x = DefaultScreen(display);
            // Scales the X screen's millimetres by the output's share of its pixels: 1016 mm over
            // 3840 pixels, for a CRTC 1920 wide, gives 1016 * 1920 / 3840 = 508 mm. The product is
            // taken in long long so it cannot overflow, and max(1, ...) keeps the divisor above
            // zero.
            screen.widthMM = static_cast<std::int32_t>(static_cast<long long>(DisplayWidthMM(display, x)) * crtc.width /
                                                       std::max(1, DisplayWidth(display, x)));
            screen.heightMM = static_cast<std::int32_t>(static_cast<long long>(DisplayHeightMM(display, x)) *
                                                        crtc.height / std::max(1, DisplayHeight(display, x)));
        }
        screen.isMain = id == primary;
        if (screen.isMain)
            screens.insert(screens.begin(), screen);
        else
            screens.push_back(screen);
    });
    // Without a primary output the first active one is treated as main, so a non-empty list always
    // starts with the main screen.
    if (!screens.empty())
        screens[0].isMain = true;
    return screens;
}

bool ToolkitGetMainScreen(ToolkitScreen& out)
{
    // Each lookup reads the whole screen list from the server again.
    dynamic_array<ToolkitScreen> screens = ToolkitGetScreens();
    if (screens.empty())
        return false;
    out = screens[0];
    return true;
}

bool ToolkitGetScreenByNumber(std::uint32_t number, ToolkitScreen& out)
{
    for (const ToolkitScreen& screen : ToolkitGetScreens())
        if (screen.number == number)
        {
            out = screen;
            return true;
        }
    return false;
}

bool ToolkitGetCurrentMode(std::uint32_t number, ToolkitDisplayMode& out)
{
    Display* display = ToolkitGetDisplay();
    if (display == nullptr)
        return false;
    if (!HasRandR(display))
    {
        ToolkitScreen screen;
        if (!ToolkitGetScreenByNumber(number, screen))
            return false;
        out.pixelWidth = screen.frame.width;
        out.pixelHeight = screen.frame.height;
        out.refreshRate = 0;
        out.pixelEncoding = kToolkitPixelEncodingRGB32;
        return true;
    }
    ScreenResources res(display);
    bool found = false;
    ForEachActiveOutput(res, [&](RROutput id, const XRROutputInfo&, const XRRCrtcInfo& crtc) {
        // Only the first output with the number is used.
        if (found || static_cast<std::uint32_t>(id) != number)
            return;
        const XRRModeInfo* mode = FindMode(res.m_Resources, crtc.mode);
        out.pixelWidth = static_cast<std::int32_t>(crtc.width);
        out.pixelHeight = static_cast<std::int32_t>(crtc.height);
        // A CRTC mode missing from the resource list still gives a result, with a refresh rate of
        // 0.
        out.refreshRate = mode != nullptr ? ModeRefreshRate(*mode) : 0;
        out.pixelEncoding = kToolkitPixelEncodingRGB32;
        found = true;
    });
    return found;
}

bool ToolkitGetDisplayModes(std::uint32_t number, dynamic_array<ToolkitDisplayMode>& out)
{
    // Cleared first, so a false result leaves the list empty.
    out.clear();
    Display* display = ToolkitGetDisplay();
    if (display == nullptr)
        return false;
    if (!HasRandR(display))
    {
        ToolkitDisplayMode mode;
        if (!ToolkitGetCurrentMode(number, mode))
            return false;
        out.push_back(mode);
        return true;
    }
    ScreenResources res(display);
    bool found = false;
    ForEachActiveOutput(res, [&](RROutput id, const XRROutputInfo& output, const XRRCrtcInfo&) {
        if (found || static_cast<std::uint32_t>(id) != number)
            return;
        // Set on the matching output even when none of its modes is found, which returns true with
        // an empty list.
        found = true;
        for (int i = 0; i < output.nmode; ++i)
            if (const XRRModeInfo* info = FindMode(res.m_Resources, output.modes[i]))
            {
                ToolkitDisplayMode mode;
                mode.pixelWidth = static_cast<std::int32_t>(info->width);
                mode.pixelHeight = static_cast<std::int32_t>(info->height);
                mode.refreshRate = ModeRefreshRate(*info);
                mode.pixelEncoding = kToolkitPixelEncodingRGB32;
                out.push_back(mode);
            }
    });
    return found;
}

void ToolkitSetScreenParametersObserver(void (*observer)())
{
    s_ScreenObserver = observer;
}

void ToolkitNotifyScreenParametersChanged()
{
    if (s_ScreenObserver != nullptr)
        s_ScreenObserver();
}
