#pragma once
// Reads what a window shows, as the X server holds it: the pixel at a point of the window
// (top-left origin) as 8-bit red, green and blue, for tests that check what the player drew.

// Xlib last: its macros (None, Bool) would break headers included after it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>

namespace plenxtest
{
struct WindowPixel
{
    int r = -1;
    int g = -1;
    int b = -1;

    // Within one step of each channel (the colour's conversion to 8 bits may round either way).
    bool Near(int red, int green, int blue) const
    {
        return std::abs(r - red) <= 1 && std::abs(g - green) <= 1 && std::abs(b - blue) <= 1;
    }
};

inline int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// (-1, -1, -1) when the point cannot be read (outside the window, or the window unmapped);
// the server's error for that is not reported.
inline WindowPixel ReadWindowPixel(Display* display, unsigned long window, int x, int y)
{
    WindowPixel pixel;
    XSync(display, False);
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (image == nullptr)
        return pixel;
    const unsigned long value = XGetPixel(image, 0, 0);
    const auto channel = [value](unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return static_cast<int>((value >> shift) & mask);
    };
    pixel.r = channel(image->red_mask);
    pixel.g = channel(image->green_mask);
    pixel.b = channel(image->blue_mask);
    XDestroyImage(image);
    return pixel;
}

// The device's clear colour in 8 bits per channel.
inline int ClearChannel(float value)
{
    return static_cast<int>(value * 255.0f + 0.5f);
}
} // namespace plenxtest
