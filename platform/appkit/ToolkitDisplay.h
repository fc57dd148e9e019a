#pragma once
// The connection to the X server that the player's windows, screens and cursors live on.
// Opened on first use from the DISPLAY environment variable and kept for the process; batch
// mode never opens one, and a missing or unreachable server leaves it null, which every
// caller treats as "no screens, no window". Main thread only.

#include <cstdint>

typedef struct _XDisplay Display;

// The connection, or null (batch mode, no server).
Display* ToolkitGetDisplay();
// Closes the connection; the next ToolkitGetDisplay opens a new one (tests that start a
// server of their own per test).
void ToolkitCloseDisplay();
// An atom of the connection by name (created when missing); 0 without a connection.
unsigned long ToolkitGetAtom(const char* name);

// The modifier flags (ToolkitEvent.h) the server reports held now, whichever window has
// the keyboard; 0 without a connection.
std::uint32_t ToolkitQueryModifierFlags();
// Tells the desktop that the user is active (restarts the screen saver's and the power
// saving's idle timers), as input would; nothing without a connection. Cheap: one request
// without an answer.
void ToolkitUpdateSystemActivity();
// Makes the player's error handler the process's again after another library's connection
// (the dialog toolkit's) installed its own; errors of that connection still go to it.
void ToolkitKeepErrorHandler();
