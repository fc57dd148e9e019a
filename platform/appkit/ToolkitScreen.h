#pragma once
// The screens of the X server as the shell sees them: one per RandR output that drives a
// CRTC, in the server's order with the primary output first. A screen's number (its
// "NSScreenNumber") is its RandR output ID, which stays the same while the output is
// connected. Frames are in global pixels with the origin at the top-left corner of the X
// screen; this layer reports one point per pixel. Without a connection there are no screens.
// Main thread only.

#include "runtime/containers/DynamicArray.h"
#include "runtime/math/RectT.h"

#include <cstdint>

struct ToolkitScreen
{
    std::uint32_t number = 0;
    RectInt frame;
    // Physical size of the output in millimetres; 0 when it reports none.
    std::int32_t widthMM = 0;
    std::int32_t heightMM = 0;
    float backingScaleFactor = 1;
    bool isMain = false;
    bool supportsWideColor = false;
};

struct ToolkitDisplayMode
{
    std::int32_t pixelWidth = 0;
    std::int32_t pixelHeight = 0;
    double refreshRate = 0; // Hz; 0 when the mode's timings give none
    // The pixel encoding of the mode; every mode of a 24- or 32-bit X screen is 32-bit RGB.
    const char* pixelEncoding = "";
};

inline constexpr const char* kToolkitPixelEncodingRGB32 = "--------RRRRRRRRGGGGGGGGBBBBBBBB";

// Every screen; empty without a connection.
dynamic_array<ToolkitScreen> ToolkitGetScreens();
// The main screen (the primary output, else the first); false when there is none.
bool ToolkitGetMainScreen(ToolkitScreen& out);
bool ToolkitGetScreenByNumber(std::uint32_t number, ToolkitScreen& out);
// The mode the screen shows now; false when the screen or its mode is not known.
bool ToolkitGetCurrentMode(std::uint32_t number, ToolkitDisplayMode& out);
// The modes the screen's output offers; false when the screen is not known (its list
// is then not readable), true with the list otherwise.
bool ToolkitGetDisplayModes(std::uint32_t number, dynamic_array<ToolkitDisplayMode>& out);
// Called whenever the server reports a change of the screens (RandR notify); the
// shell clears its cached refresh rate there. One observer.
void ToolkitSetScreenParametersObserver(void (*observer)());
// The observer, for the event pump.
void ToolkitNotifyScreenParametersChanged();
