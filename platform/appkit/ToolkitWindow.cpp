/*
 * Creates and drives top-level X11 windows for the shell. Each created window registers in
 * s_Windows; ToolkitPumpEvents drains the connection's queue, hands RandR changes to the screen
 * observer and every other event to the window it names, whose HandleEvent keeps the mapped, key,
 * size and full-screen state and calls the delegate. Full screen goes through the window manager's
 * _NET_WM_STATE when one runs and the window is mapped, otherwise the window resizes itself over
 * its screen; m_WindowedContent remembers the windowed rectangle to return to, and several calls
 * wait briefly for the server's answer before reporting.
 */
#include "platform/appkit/ToolkitWindow.h"

#include "platform/appkit/ToolkitDisplay.h"
#include "platform/appkit/ToolkitScreen.h"
#include "platform/appkit/X11KeyEvents.h"
#include "platform/foundation/Bundle.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace
{
// Raw pointers of windows between a successful Create and Close; the pump finds event targets
// here, so a window must be closed, as its destructor does, before it goes away.
std::vector<ToolkitWindow*> s_Windows;

// Given at creation, so the window receives these from its first map; structure, focus and
// property events feed HandleEvent's state, and the rest become toolkit events.
constexpr long kEventMask = ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask | KeyReleaseMask |
                            ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask | PropertyChangeMask;

// Null for events of windows not created here.
ToolkitWindow* FindWindow(Window window)
{
    for (ToolkitWindow* w : s_Windows)
        if (w->GetNativeWindow() == window)
            return w;
    return nullptr;
}

// Waits for the server to deliver an event of the type for the window, up to the time.
bool WaitForWindowEvent(Display* display, Window window, int type, XEvent& out, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Flushed first so the requests that should cause the event reach the server.
    XFlush(display);
    for (;;)
    {
        // Only the wanted type for this window is taken from the queue; other events stay queued
        // for the pump.
        if (XCheckTypedWindowEvent(display, window, type, &out))
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        // Sleeps until the connection is readable or the time is up; the extra millisecond keeps a
        // truncated remainder (0.4 ms left becomes 0) from turning into a busy poll before the
        // deadline.
        poll(&fd, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
        // Reads whatever arrived into Xlib's queue so the next check can find it.
        XEventsQueued(display, QueuedAfterReading);
    }
}

bool ReadCardinals(Display* display, Window window, const char* name, long* out, unsigned long count)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, ToolkitGetAtom(name), 0, static_cast<long>(count), False, AnyPropertyType,
                           &type, &format, &items, &after, &data) != Success ||
        data == nullptr)
        return false;
    // Xlib hands 32-bit-format items back as longs, hence the copy of count longs; fewer items
    // than asked, or another format, fails without touching out.
    const bool ok = format == 32 && items >= count;
    if (ok)
        std::memcpy(out, data, count * sizeof(long));
    XFree(data);
    return ok;
}

core::string LastComponent(const core::string& path)
{
    const std::size_t slash = path.view().rfind('/');
    // The text after the last slash: "a/b/c" gives "c", a path without a slash is returned whole,
    // and one ending in a slash gives an empty string.
    return slash == std::string_view::npos ? path : core::string(path.c_str() + slash + 1);
}

// What desktops group and name the window by: the instance is the program's file name,
// the class the application's (the bundle's name, else its folder's without ".app").
void SetIdentity(Display* display, Window window)
{
    const Bundle& bundle = Bundle::Main();
    core::string instance = LastComponent(bundle.GetExecutablePath());
    core::string className = bundle.GetInfoString("CFBundleName");
    if (className.empty())
    {
        className = LastComponent(bundle.GetBundlePath());
        // Drops the last four characters, the ".app" the comment above names; a name of four
        // characters or fewer is kept.
        if (bundle.IsApplicationFolder() && className.size() > 4)
            className.resize(className.size() - 4);
    }
    // An empty instance takes a fixed name and an empty class takes the instance, so neither hint
    // value is empty.
    if (instance.empty())
        instance = "plenx-player";
    if (className.empty())
        className = instance;
    XClassHint* hint = XAllocClassHint();
    if (hint != nullptr)
    {
        // The hint points into the two strings, which outlive the XSetClassHint call; XFree
        // releases only the hint structure.
        hint->res_name = instance.data();
        hint->res_class = className.data();
        XSetClassHint(display, window, hint);
        XFree(hint);
    }
    // The process behind the window, for the window manager's "not responding" and
    // kill handling; meaningful together with the machine it runs on.
    char host[256] = {};
    // The buffer is zeroed and one byte less is offered, so the name stays terminated even when
    // gethostname truncates it.
    if (::gethostname(host, sizeof(host) - 1) == 0 && host[0] != '\0')
    {
        char* hosts[] = {host};
        XTextProperty machine{};
        if (XStringListToTextProperty(hosts, 1, &machine) != 0)
        {
            XSetWMClientMachine(display, window, &machine);
            XFree(machine.value);
        }
    }
    // Xlib takes format-32 property data as longs, hence the pid is stored in a long.
    const long pid = static_cast<long>(::getpid());
    XChangeProperty(display, window, ToolkitGetAtom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
}

bool WindowManagerSaysFullScreen(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads at most 64 atoms of the state list; a missing property, or one not of format 32, reads
    // as not full screen.
    if (XGetWindowProperty(display, window, ToolkitGetAtom("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format,
                           &items, &after, &data) != Success ||
        data == nullptr)
        return false;
    const Atom fullScreen = ToolkitGetAtom("_NET_WM_STATE_FULLSCREEN");
    bool found = false;
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < items && format == 32; ++i)
        found = found || atoms[i] == fullScreen;
    XFree(data);
    return found;
}
} // namespace

bool ToolkitHasWindowManager()
{
    Display* display = ToolkitGetDisplay();
    if (display == nullptr)
        return false;
    long check = 0;
    // A window manager following the EWMH puts a window ID in this root property; a missing
    // property or 0 means none. The server is asked on every call.
    return ReadCardinals(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", &check, 1) && check != 0;
}

ToolkitWindow::~ToolkitWindow()
{
    Close();
}

bool ToolkitWindow::Create(const RectInt& content, std::uint32_t style)
{
    Display* display = ToolkitGetDisplay();
    // Without a display this returns false; a second Create keeps the existing window and reports
    // true.
    if (display == nullptr || m_Window != 0)
        return m_Window != 0;
    // X rejects windows of zero size, so each side is at least 1.
    const int width = std::max(1, content.width);
    const int height = std::max(1, content.height);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    attributes.event_mask = kEventMask;
    m_Window = XCreateWindow(display, DefaultRootWindow(display), content.x, content.y, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWEventMask, &attributes);
    if (m_Window == 0)
        return false;
    Atom deleteWindow = ToolkitGetAtom("WM_DELETE_WINDOW");
    // With WM_DELETE_WINDOW the window manager's close button arrives as a ClientMessage, handled
    // in HandleEvent, instead of ending the connection.
    XSetWMProtocols(display, m_Window, &deleteWindow, 1);
    SetIdentity(display, m_Window);
    m_LastWidth = width;
    m_LastHeight = height;
    m_WindowedContent = RectInt(content.x, content.y, width, height);
    // After m_LastWidth and m_LastHeight are set, since SetStyle applies size hints for that size.
    SetStyle(style);
    // Registered last, so a failed Create leaves no entry.
    s_Windows.push_back(this);
    return true;
}

void ToolkitWindow::SetTitle(const char* title)
{
    Display* display = ToolkitGetDisplay();
    if (display == nullptr || m_Window == 0 || title == nullptr)
        return;
    // Both the legacy name and the UTF-8 _NET_WM_NAME are set; the length excludes the terminator.
    XStoreName(display, m_Window, title);
    XChangeProperty(display, m_Window, ToolkitGetAtom("_NET_WM_NAME"), ToolkitGetAtom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title),
                    static_cast<int>(std::strlen(title)));
}

void ToolkitWindow::SetStyle(std::uint32_t style)
{
    // The style is kept even without a window, for ApplySizeHints once one exists.
    m_Style = style;
    Display* display = ToolkitGetDisplay();
    if (display == nullptr || m_Window == 0)
        return;
    // The decorations as the window managers read them (the Motif hints): none for a
    // borderless window, all otherwise.
    const long hints[5] = {2, 0, (style & kToolkitWindowStyleTitled) != 0 ? 1 : 0, 0, 0};
    // Only the third value follows the style: 1 when titled, 0 otherwise.
    const Atom motif = ToolkitGetAtom("_MOTIF_WM_HINTS");
    XChangeProperty(display, m_Window, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints),
                    5);
    // Resizability may have changed with the style, so the size hints are rewritten for the
    // current size.
    ApplySizeHints(m_LastWidth, m_LastHeight);
}

void ToolkitWindow::ApplySizeHints(int width, int height)
{
    Display* display = ToolkitGetDisplay();
    if (display == nullptr || m_Window == 0)
        return;
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    // A non-resizable window outside full screen gets equal minimum and maximum sizes, which pins
    // its size; resizable and full-screen windows get no size limits.
    if ((m_Style & kToolkitWindowStyleResizable) == 0 && !m_FullScreen)
    {
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = width;
        hints->min_height = hints->max_height = height;
    }
    // USPosition asks the manager to keep the position given to the window rather than choose its
    // own.
    hints->flags |= USPosition;
    XSetWMNormalHints(display, m_Window, hints);
    XFree(hints);
}

void ToolkitWindow::MakeKeyAndOrderFront()
{
    Display* display = ToolkitGetDisplay();
    if (display == nullptr || m_Window == 0)
        return;
    if (!m_Mapped)
    {
        // A first show maps and waits up to 2 s for MapNotify; if none comes, m_Mapped stays false
        // and no focus is set, since X refuses focus to a window that is not viewable.
        XMapRaised(display, m_Window);
        XEvent event;
        if (WaitForWindowEvent(display, m_Window, MapNotify, event, 2000))
            m_Mapped = true;
        // Some window managers place the window themselves when it maps: put it back where
        // the shell placed it.
        XMoveWindow(display, m_Window, m_WindowedContent.x, m_WindowedContent.y);
    }
    else
        XRaiseWindow(display, m_Window);
    if (m_Mapped)
        XSetInputFocus(display, m_Window, RevertToParent, CurrentTime);
    // The sync makes the map, move and focus processed by the time the call returns.
    XSync(display, False);
}

void ToolkitWindow::SetAboveOthers(bool above)
{
    Display* display = ToolkitGetDisplay();
    if (display == nullptr || m_Window == 0)
        return;
    XSetWindowAttributes attributes{};
    // Window managers leave override-redirect windows alone; they take the change into account
    // when the window is next mapped.
    attributes.override_redirect = above ? True : False;
    XChangeWindowAttributes(display, m_Window, CWOverrideRedirect, &attributes);
}

void ToolkitWindow::Close()
{
    if (m_Window == 0)
        return;
    // Unregistered before destroying so no later event reaches this object.
    s_Windows.erase(std::remove(s_Windows.begin(), s_Windows.end(), this), s_Windows.end());
    if (Display* display = ToolkitGetDisplay())
    {
        XDestroyWindow(display, m_Window);
        XSync(display, False);
    }
    // The flags are reset so Create can make a new window for this object.
    m_Window = 0;
    m_Mapped = false;
    m_FullScreen = false;
}

RectInt ToolkitWindow::GetContentRect() const
{
    Display* display = ToolkitGetDisplay();
    if (display == nullptr || m_Window == 0)
        return RectInt();
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (!XGetGeometry(display, m_Window, &root, &x, &y, &width, &height, &border, &depth))
        return RectInt();
    // XGetGeometry's position is relative to the parent, which is the manager's frame once the
    // window is reparented; translating the origin to the root gives global coordinates.
    XTranslateCoordinates(display, m_Window, root, 0, 0, &x, &y, &child);
    return RectInt(x, y, static_cast<int>(width), static_cast<int>(height));
}

RectInt ToolkitWindow::GetFrame() const
{
    RectInt content = GetContentRect();
    Display* display = ToolkitGetDisplay();
    long extents[4] = {};
    // _NET_FRAME_EXTENTS holds the left, right, top and bottom border widths: content (100, 80,
    // 800, 600) with extents {2, 2, 30, 2} gives a frame of (98, 50, 804, 632). Without the
    // property the frame is the content.
    if (display != nullptr && m_Window != 0 && ReadCardinals(display, m_Window, "_NET_FRAME_EXTENTS", extents, 4))
        return RectInt(content.x - static_cast<int>(extents[0]), content.y - static_cast<int>(extents[2]),
                       content.width + static_cast<int>(extents[0] + extents[1]),
                       content.height + static_cast<int>(extents[2] + extents[3]));
    return content;
}

void ToolkitWindow::SetContentSize(int width, int height)
{
    Display* display = ToolkitGetDisplay();
    // Sizes of 0 or less are ignored.
    if (display == nullptr || m_Window == 0 || width <= 0 || height <= 0)
        return;
    // X keeps the window's top-left corner where it is when only the size changes.
    ApplySizeHints(width, height);
    // The hints change first, so a fixed-size window's pinned minimum and maximum already allow
    // this size when the resize arrives.
    XResizeWindow(display, m_Window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
    // In full screen the windowed rectangle is left alone, so leaving full screen restores the
    // earlier size; SetFrameTopLeft does the same for the position.
    if (!m_FullScreen)
    {
        m_WindowedContent.width = width;
        m_WindowedContent.height = height;
    }
}

void ToolkitWindow::SetFrameTopLeft(int x, int y)
{
    Display* display = ToolkitGetDisplay();
    if (display == nullptr || m_Window == 0)
        return;
    XMoveWindow(display, m_Window, x, y);
    XSync(display, False);
    if (!m_FullScreen)
    {
        m_WindowedContent.x = x;
        m_WindowedContent.y = y;
    }
}

void ToolkitWindow::SetFixedContentSize(int width, int height)
{
    // Clearing the resizable bit first makes SetContentSize's ApplySizeHints pin the new size.
    m_Style &= ~static_cast<std::uint32_t>(kToolkitWindowStyleResizable);
    SetContentSize(width, height);
}

std::uint32_t ToolkitWindow::GetScreenNumber() const
{
    const RectInt content = GetContentRect();
    // The window's screen is the one holding its centre: content (1800, 100, 400, 300) has centre
    // (2000, 250), which falls on a screen framed (1920, 0, 1920, 1080). A centre off every screen
    // gives the first screen, and no screens give 0.
    const int cx = content.x + content.width / 2;
    const int cy = content.y + content.height / 2;
    dynamic_array<ToolkitScreen> screens = ToolkitGetScreens();
    for (const ToolkitScreen& screen : screens)
        if (cx >= screen.frame.x && cy >= screen.frame.y && cx < screen.frame.GetXMax() && cy < screen.frame.GetYMax())
            return screen.number;
    return screens.empty() ? 0 : screens[0].number;
}

void ToolkitWindow::SetCursor(unsigned long cursor)
{
    Display* display = ToolkitGetDisplay();
    if (display == nullptr || m_Window == 0)
        return;
    // A cursor of 0 undefines it, so the window shows its parent's cursor; the flush sends the
    // change at once.
    if (cursor != 0)
        XDefineCursor(display, m_Window, cursor);
    else
        XUndefineCursor(display, m_Window);
    XFlush(display);
}

void ToolkitWindow::ToggleNativeFullScreen()
{
    Display* display = ToolkitGetDisplay();
    // A request made while a manager's answer is still awaited is ignored.
    if (display == nullptr || m_Window == 0 || m_FullScreenPending)
        return;
    const bool enter = !m_FullScreen;
    if (m_Delegate != nullptr)
    {
        // The delegate hears of the change before any request is made.
        if (enter)
            m_Delegate->WindowWillEnterFullScreen(*this);
        else
            m_Delegate->WindowWillExitFullScreen(*this);
    }
    if (ToolkitHasWindowManager() && m_Mapped)
    {
        m_FullScreenPending = true;
        SetWindowManagerFullScreen(enter);
        // The manager answers with the new state; wait for it so the caller sees the new size.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
        // Only PropertyNotify events of this window are taken while waiting; HandleEvent clears
        // m_FullScreenPending and finishes the change when the manager reports the new state.
        // Other events stay queued for the pump.
        while (m_FullScreenPending && std::chrono::steady_clock::now() < end)
        {
            XEvent event;
            if (WaitForWindowEvent(display, m_Window, PropertyNotify, event, 50))
                HandleEvent(event);
        }
        // With no answer within 2 s the change is finished with the requested state, so the
        // delegate still gets its Did call.
        if (m_FullScreenPending)
        {
            m_FullScreenPending = false;
            FinishFullScreenChange(enter);
        }
        return;
    }
    // No window manager: the window covers its screen itself.
    ToolkitScreen screen;
    if (enter)
    {
        // The windowed rectangle is saved before resizing so leaving full screen can restore it.
        m_WindowedContent = GetContentRect();
        // Without a known screen the window stays as it is and m_FullScreen is unchanged.
        if (!ToolkitGetScreenByNumber(GetScreenNumber(), screen))
            return;
        // Set before ApplySizeHints, which then leaves out a fixed-size window's limits so the
        // screen size can be applied.
        m_FullScreen = true;
        ApplySizeHints(screen.frame.width, screen.frame.height);
        XMoveResizeWindow(display, m_Window, screen.frame.x, screen.frame.y, static_cast<unsigned>(screen.frame.width),
                          static_cast<unsigned>(screen.frame.height));
    }
    else
    {
        // Cleared first so ApplySizeHints pins a fixed-size window at its windowed size again.
        m_FullScreen = false;
        ApplySizeHints(m_WindowedContent.width, m_WindowedContent.height);
        XMoveResizeWindow(display, m_Window, m_WindowedContent.x, m_WindowedContent.y,
                          static_cast<unsigned>(m_WindowedContent.width),
                          static_cast<unsigned>(m_WindowedContent.height));
    }
    XSync(display, False);
    FinishFullScreenChange(enter);
}

void ToolkitWindow::SetWindowManagerFullScreen(bool fullScreen)
{
    Display* display = ToolkitGetDisplay();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_Window;
    event.xclient.message_type = ToolkitGetAtom("_NET_WM_STATE");
    event.xclient.format = 32;
    // In the EWMH _NET_WM_STATE message, 1 asks to add the state and 0 to remove it; the message
    // goes to the root window, where the manager listens for it.
    event.xclient.data.l[0] = fullScreen ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(ToolkitGetAtom("_NET_WM_STATE_FULLSCREEN"));
    event.xclient.data.l[3] = 1;
    if (fullScreen)
        ApplySizeHints(0, 0);
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

void ToolkitWindow::FinishFullScreenChange(bool fullScreen)
{
    // Set before the hints so ApplySizeHints sees the new state.
    m_FullScreen = fullScreen;
    if (!fullScreen)
        ApplySizeHints(m_WindowedContent.width, m_WindowedContent.height);
    // A window manager announces the new state before it has resized the window: wait
    // (briefly) for the size of the new state, so the delegate reads the real one.
    Display* display = ToolkitGetDisplay();
    ToolkitScreen screen;
    if (display != nullptr && ToolkitHasWindowManager() && ToolkitGetScreenByNumber(GetScreenNumber(), screen))
    {
        const int wantedWidth = fullScreen ? screen.frame.width : m_WindowedContent.width;
        const int wantedHeight = fullScreen ? screen.frame.height : m_WindowedContent.height;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        XEvent event;
        // ConfigureNotify events taken here are not passed to HandleEvent; the size is read back
        // instead and stored in m_LastWidth and m_LastHeight below.
        for (RectInt content = GetContentRect();
             (content.width != wantedWidth || content.height != wantedHeight) && std::chrono::steady_clock::now() < end;
             content = GetContentRect())
            WaitForWindowEvent(display, m_Window, ConfigureNotify, event, 20);
    }
    // The final size becomes the last known one, so a later ConfigureNotify with the same size is
    // not reported as a resize.
    const RectInt content = GetContentRect();
    m_LastWidth = content.width;
    m_LastHeight = content.height;
    if (m_Delegate == nullptr)
        return;
    if (fullScreen)
        m_Delegate->WindowDidEnterFullScreen(*this);
    else
        m_Delegate->WindowDidExitFullScreen(*this);
}

bool ToolkitWindow::ForwardPointerEvent(const XEvent& event)
{
    ToolkitEvent out;
    const int height = m_LastHeight;
    // Flips y to the toolkit's bottom-left origin with the last known content height: in a
    // 600-pixel-tall window, y 0 becomes 600 and y 599 becomes 1.
    auto place = [&](int x, int y, unsigned state, Time time) {
        out.locationX = static_cast<float>(x);
        out.locationY = static_cast<float>(height - y);
        out.modifierFlags = ModifierFlagsFromX11State(state);
        out.timestamp = X11TimeToSecondsSinceBoot(time);
    };
    switch (event.type)
    {
    case ButtonPress:
    case ButtonRelease:
    {
        const XButtonEvent& b = event.xbutton;
        place(b.x, b.y, b.state, b.time);
        const bool down = event.type == ButtonPress;
        // Buttons 4 to 7 are the wheel: each press is one step up, down, left or right, and their
        // releases are dropped.
        if (b.button >= 4 && b.button <= 7)
        {
            if (!down)
                return false;
            out.type = kToolkitEventScrollWheel;
            out.scrollingDeltaY = b.button == 4 ? 1.0f : b.button == 5 ? -1.0f : 0.0f;
            out.scrollingDeltaX = b.button == 6 ? 1.0f : b.button == 7 ? -1.0f : 0.0f;
            break;
        }
        // X numbers buttons left 1, middle 2, right 3, then 8 and up; the toolkit counts
        // left 0, right 1, middle 2, then 3 and up.
        const int number = b.button == 1 ? 0 : b.button == 3 ? 1 : b.button == 2 ? 2 : static_cast<int>(b.button) - 5;
        // So X button 8 becomes 3 and button 9 becomes 4.
        out.buttonNumber = number;
        out.clickCount = 1;
        if (number == 0)
            out.type = down ? kToolkitEventLeftMouseDown : kToolkitEventLeftMouseUp;
        else if (number == 1)
            out.type = down ? kToolkitEventRightMouseDown : kToolkitEventRightMouseUp;
        else
            out.type = down ? kToolkitEventOtherMouseDown : kToolkitEventOtherMouseUp;
        // One bit per toolkit button in m_PressedButtons; buttons from 32 on are not tracked.
        if (number >= 0 && number < 32)
        {
            if (down)
                m_PressedButtons |= 1u << number;
            else
                m_PressedButtons &= ~(1u << number);
        }
        break;
    }
    case MotionNotify:
    {
        const XMotionEvent& m = event.xmotion;
        place(m.x, m.y, m.state, m.time);
        // A held left button makes the motion a left drag even when others are held too; then
        // right, then any other.
        out.type = (m_PressedButtons & 1u)   ? kToolkitEventLeftMouseDragged
                   : (m_PressedButtons & 2u) ? kToolkitEventRightMouseDragged
                   : m_PressedButtons != 0   ? kToolkitEventOtherMouseDragged
                                             : kToolkitEventMouseMoved;
        break;
    }
    case EnterNotify:
    case LeaveNotify:
    {
        const XCrossingEvent& c = event.xcrossing;
        place(c.x, c.y, c.state, c.time);
        out.type = event.type == EnterNotify ? kToolkitEventMouseEntered : kToolkitEventMouseExited;
        break;
    }
    default:
        return false;
    }
    // Whether the delegate handled the event; false without a delegate.
    return m_Delegate != nullptr && m_Delegate->WindowDidReceiveEvent(*this, out);
}

void ToolkitWindow::HandleEvent(const XEvent& event)
{
    Display* display = ToolkitGetDisplay();
    switch (event.type)
    {
    case ClientMessage:
        // The delegate may refuse; agreeing only unmaps the window, which stays created and
        // registered.
        if (static_cast<Atom>(event.xclient.data.l[0]) == ToolkitGetAtom("WM_DELETE_WINDOW"))
            if (m_Delegate == nullptr || m_Delegate->WindowShouldClose(*this))
                if (display != nullptr)
                    XUnmapWindow(display, m_Window);
        break;
    case ConfigureNotify:
    {
        const RectInt content = GetContentRect();
        // Only a change of size counts as a resize; a pure move still updates the screen below.
        if (content.width != m_LastWidth || content.height != m_LastHeight)
        {
            m_LastWidth = content.width;
            m_LastHeight = content.height;
            // A window manager that puts the window into full screen may resize it before
            // it announces the state (a loaded machine reads both late): that size is the
            // full screen's, neither the windowed size nor a resize of the window; the
            // announcement that follows reports it.
            const bool enteringFullScreen =
                !m_FullScreen && display != nullptr && WindowManagerSaysFullScreen(display, m_Window);
            if (!m_FullScreen && !enteringFullScreen)
            {
                m_WindowedContent.width = content.width;
                m_WindowedContent.height = content.height;
            }
            if (m_Delegate != nullptr && !enteringFullScreen)
                m_Delegate->WindowDidResize(*this);
        }
        const std::uint32_t screen = GetScreenNumber();
        if (screen != m_LastScreen)
        {
            // The first screen found, while m_LastScreen is still 0, is recorded without a
            // notification.
            const bool first = m_LastScreen == 0;
            m_LastScreen = screen;
            if (!first && m_Delegate != nullptr)
                m_Delegate->WindowDidChangeScreen(*this);
        }
        break;
    }
    case PropertyNotify:
        if (display != nullptr && event.xproperty.atom == ToolkitGetAtom("_NET_WM_STATE"))
        {
            const bool fullScreen = WindowManagerSaysFullScreen(display, m_Window);
            // Acts on a change of state, or on any state report while a request is pending.
            if (fullScreen != m_FullScreen || m_FullScreenPending)
            {
                // A pending request whose state has not changed yet keeps waiting for the
                // manager's next report.
                if (m_FullScreenPending && fullScreen == m_FullScreen)
                    break;
                m_FullScreenPending = false;
                // Wait for the manager's resize so the new size is what the delegate reads.
                XSync(display, False);
                FinishFullScreenChange(fullScreen);
            }
        }
        break;
    case FocusIn:
    case FocusOut:
    {
        // Focus moving between the window and its own inferiors, or following the pointer
        // while the focus is the root, neither gives nor takes the keyboard.
        const int detail = event.xfocus.detail;
        // Also ignored when the event repeats the key state already held, so the delegate hears
        // each change once.
        if (detail == NotifyInferior || detail == NotifyPointer || (event.type == FocusIn) == m_IsKey)
            break;
        m_IsKey = event.type == FocusIn;
        if (m_Delegate == nullptr)
            break;
        if (m_IsKey)
            m_Delegate->WindowDidBecomeMain(*this);
        else
            m_Delegate->WindowDidResignMain(*this);
        break;
    }
    case MapNotify:
        // Mapping follows the server's reports, so MakeKeyAndOrderFront raises rather than maps
        // once this is set.
        m_Mapped = true;
        break;
    case UnmapNotify:
        m_Mapped = false;
        break;
    case KeyPress:
    case KeyRelease:
    {
        ToolkitEvent out;
        if (TranslateX11KeyEvent(event, false, out) && m_Delegate != nullptr)
            m_Delegate->WindowDidReceiveEvent(*this, out);
        break;
    }
    default:
        // Pointer events go on to ForwardPointerEvent, which ignores any other type.
        ForwardPointerEvent(event);
        break;
    }
}

void ToolkitPumpEvents()
{
    Display* display = ToolkitGetDisplay();
    if (display == nullptr)
        return;
    int randrEvent = 0;
    int randrError = 0;
    // RandR events are numbered from the extension's event base, queried on each pump.
    const bool randr = XRRQueryExtension(display, &randrEvent, &randrError);
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        if (randr && (event.type == randrEvent + RRScreenChangeNotify || event.type == randrEvent + RRNotify))
        {
            // Updates Xlib's record of the screen configuration before the observer runs, so it
            // reads the new one.
            XRRUpdateConfiguration(&event);
            ToolkitNotifyScreenParametersChanged();
            continue;
        }
        // Events of windows not created here are dropped.
        if (ToolkitWindow* window = FindWindow(event.xany.window))
            window->HandleEvent(event);
    }
}
