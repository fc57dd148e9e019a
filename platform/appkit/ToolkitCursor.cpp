/*
 * Controls the system pointer through the shared X connection from ToolkitGetDisplay: XFixes hides
 * and shows it, it can be warped, a grab on the root holds it while detached, it can be queried,
 * and cursors are built from RGBA pixels. Without a connection every function returns early, or
 * gives 0 or false. The arrow cursor is cached together with the display it was made on, and
 * release never frees it, so callers may pass either kind of cursor to ToolkitReleaseCursor.
 */
#include "platform/appkit/ToolkitCursor.h"

#include "platform/appkit/ToolkitDisplay.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <vector>

namespace
{
// Whether the last detach got its pointer grab; attaching ungrabs only when it did.
bool s_Grabbed = false;
// The cached arrow and the connection it was made on; a new connection after ToolkitCloseDisplay
// makes ToolkitArrowCursor create it again.
unsigned long s_Arrow = 0;
Display* s_ArrowDisplay = nullptr;
} // namespace

void ToolkitHideCursor()
{
    if (Display* display = ToolkitGetDisplay())
    {
        XFixesHideCursor(display, DefaultRootWindow(display));
        XFlush(display);
    }
}

void ToolkitShowCursor()
{
    if (Display* display = ToolkitGetDisplay())
    {
        XFixesShowCursor(display, DefaultRootWindow(display));
        XFlush(display);
    }
}

void ToolkitWarpCursor(int x, int y)
{
    if (Display* display = ToolkitGetDisplay())
    {
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
        XFlush(display);
    }
}

// False warps to (x, y) and grabs the pointer on the root; true releases that grab if one was
// taken. A failed grab leaves s_Grabbed false, so the next attach only flushes.
void ToolkitAssociateMouseAndCursor(bool associated, int x, int y)
{
    Display* display = ToolkitGetDisplay();
    if (display == nullptr)
        return;
    if (!associated)
    {
        ToolkitWarpCursor(x, y);
        // Held by a grab confined to a one-pixel window would lose the motion; the grab on
        // the root keeps every motion coming while the shell warps the cursor back.
        s_Grabbed = XGrabPointer(display, DefaultRootWindow(display), False,
                                 PointerMotionMask | ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync,
                                 None, None, CurrentTime) == GrabSuccess;
    }
    else if (s_Grabbed)
    {
        XUngrabPointer(display, CurrentTime);
        s_Grabbed = false;
    }
    XFlush(display);
}

bool ToolkitGetCursorPosition(int& x, int& y)
{
    Display* display = ToolkitGetDisplay();
    if (display == nullptr)
        return false;
    Window root = 0;
    Window child = 0;
    int wx = 0;
    int wy = 0;
    unsigned mask = 0;
    // x and y receive root-window coordinates; the window-relative ones are discarded.
    return XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask) != 0;
}

unsigned long ToolkitCreateCursor(const std::uint8_t* rgba, int width, int height, int hotX, int hotY)
{
    Display* display = ToolkitGetDisplay();
    // A null buffer or a size outside 1..32767 gives 0 without any request to the server.
    if (display == nullptr || rgba == nullptr || width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return 0;
    XcursorImage* image = XcursorImageCreate(width, height);
    if (image == nullptr)
        return 0;
    // The hot spot is clamped into the image: hotX 40 on a 32-wide image becomes 31, and a
    // negative one becomes 0.
    image->xhot = static_cast<XcursorDim>(hotX < 0 ? 0 : hotX >= width ? width - 1 : hotX);
    image->yhot = static_cast<XcursorDim>(hotY < 0 ? 0 : hotY >= height ? height - 1 : hotY);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i)
    {
        // Xcursor wants premultiplied ARGB.
        const std::uint32_t r = rgba[i * 4 + 0], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2], a = rgba[i * 4 + 3];
        // Each colour channel is scaled by alpha with integer division: red 255 at alpha 128
        // stores 255*128/255 = 128.
        image->pixels[i] = (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
    }
    const Cursor cursor = XcursorImageLoadCursor(display, image);
    XcursorImageDestroy(image);
    return cursor;
}

unsigned long ToolkitArrowCursor()
{
    Display* display = ToolkitGetDisplay();
    if (display == nullptr)
        return 0;
    if (s_Arrow == 0 || s_ArrowDisplay != display)
    {
        s_Arrow = XCreateFontCursor(display, XC_left_ptr);
        s_ArrowDisplay = display;
    }
    return s_Arrow;
}

void ToolkitReleaseCursor(unsigned long cursor)
{
    Display* display = ToolkitGetDisplay();
    // The cached arrow is skipped here, so it stays valid for later ToolkitArrowCursor calls.
    if (display != nullptr && cursor != 0 && cursor != s_Arrow)
        XFreeCursor(display, cursor);
}
