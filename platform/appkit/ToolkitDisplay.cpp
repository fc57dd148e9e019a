#include "platform/appkit/ToolkitDisplay.h"

#include "platform/appkit/ToolkitConnection.h"
#include "platform/appkit/X11KeyEvents.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Argv.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
Display* s_Display = nullptr;
bool s_Tried = false;

// A lost connection must not end the process through Xlib's default handler's exit; the
// player logs the request and goes on (the next request fails the same way).
XErrorHandler s_OtherHandler = nullptr;

int OnXError(Display* display, XErrorEvent* error)
{
    if (display != s_Display && s_OtherHandler != nullptr)
        return s_OtherHandler(display, error);
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof(text));
    printf_console("X request failed: %s\n", text);
    return 0;
}
} // namespace

Display* ToolkitGetDisplay()
{
    if (s_Display != nullptr || s_Tried)
        return s_Display;
    if (IsBatchmode())
        return nullptr;
    s_Tried = true;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0)
        return nullptr;
    XInitThreads();
    s_Display = XOpenDisplay(name);
    if (s_Display != nullptr)
        XSetErrorHandler(OnXError);
    return s_Display;
}

void ToolkitCloseDisplay()
{
    // The dialogs' connection goes with the player's: it was made on the same server.
    ToolkitConnection::Close();
    if (s_Display != nullptr)
        XCloseDisplay(s_Display);
    s_Display = nullptr;
    s_Tried = false;
}

unsigned long ToolkitGetAtom(const char* name)
{
    Display* display = ToolkitGetDisplay();
    return display != nullptr ? XInternAtom(display, name, False) : 0;
}

void ToolkitUpdateSystemActivity()
{
    if (s_Display != nullptr)
        XResetScreenSaver(s_Display);
}

void ToolkitKeepErrorHandler()
{
    const XErrorHandler previous = XSetErrorHandler(OnXError);
    if (previous != OnXError)
        s_OtherHandler = previous;
}

std::uint32_t ToolkitQueryModifierFlags()
{
    Display* display = ToolkitGetDisplay();
    if (display == nullptr)
        return 0;
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask))
        return 0;
    return ModifierFlagsFromX11State(mask);
}
