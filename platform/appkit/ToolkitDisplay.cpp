#include "platform/appkit/ToolkitDisplay.h"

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
int OnXError(Display* display, XErrorEvent* error)
{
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
