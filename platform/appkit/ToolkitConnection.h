#pragma once
// The desktop toolkit's (GTK 3) own connection to the player's X display, shared by every
// dialog: the first dialog opens it on the server the player uses, and it stays open for
// the process. The toolkit does not survive closing its display (the widgets made after a
// reopening lose their buttons and the toolkit complains on every dialog), so it is closed
// only with the player's own connection (ToolkitCloseDisplay), when that goes to another
// server (tests that start one per test). The toolkit never changes the process's C
// locale, which the engine's number formatting relies on, and always speaks X11, whose key
// codes the engine's key translation reads. Main thread only.

class ToolkitConnection
{
public:
    // False when there is no display (batch mode, no server); nothing to release then.
    [[nodiscard]] static bool Acquire();
    // The dialog is done with it; the connection stays.
    static void Release();
    // Closes the toolkit's connection, with no dialog left on it (the player's connection
    // closes).
    static void Close();
};
