#pragma once
// The desktop toolkit's (GTK 3) own connection to the player's X display, shared by every
// dialog: the first user opens it on the server the player uses, the last one closes it,
// so that no toolkit connection outlives a dialog (nor the server it was made on). The
// toolkit never changes the process's C locale, which the engine's number formatting
// relies on, and always speaks X11, whose key codes the engine's key translation reads.
// Main thread only.

class ToolkitConnection
{
public:
    // False when there is no display (batch mode, no server); nothing to release then.
    [[nodiscard]] static bool Acquire();
    static void Release();
};
