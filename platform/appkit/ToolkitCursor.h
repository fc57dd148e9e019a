#pragma once
// The system cursor on the X server: shown and hidden over the whole screen (XFixes, whose
// show and hide requests the server counts, so callers keep them balanced), held at one
// point while the mouse keeps reporting motion (a pointer grab with the cursor warped back),
// and cursor images made from RGBA pixels (Xcursor). Without a connection every call does
// nothing and images are 0. Main thread only.

#include <cstdint>

void ToolkitHideCursor();
void ToolkitShowCursor();
// Warps the cursor to the global point.
void ToolkitWarpCursor(int x, int y);
// Detaches the cursor from mouse motion at the point (true) or attaches it again (false).
void ToolkitAssociateMouseAndCursor(bool associated, int x, int y);
// Where the cursor is, in global points; false without a connection.
bool ToolkitGetCursorPosition(int& x, int& y);

// A cursor of the image: width × height RGBA pixels (8 bits each, not premultiplied), the
// first row at the top, with the hot spot; 0 when it cannot be made. Released with
// ToolkitReleaseCursor.
unsigned long ToolkitCreateCursor(const std::uint8_t* rgba, int width, int height, int hotX, int hotY);
// The system's arrow.
unsigned long ToolkitArrowCursor();
void ToolkitReleaseCursor(unsigned long cursor);
