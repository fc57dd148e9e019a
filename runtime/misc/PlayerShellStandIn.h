#pragma once
// Stand-in for the services of the player shell that the core foundation and the player
// settings call: the processor count, opening a file with the desktop's default
// application, setting up the default cursor and filling the application-information
// record. Replaced when the player shell lands.

#include "runtime/math/Vector2f.h"

class ApplicationInfo;
class Texture2D;

namespace systeminfo
{
// Logical processors of the machine; 1 when the system cannot tell.
int GetProcessorCount();
}

// Asks the desktop to open the file (symbolic links resolved first) with its default
// application. Returns at once; the desktop's opener runs detached, and the path reaches
// it as one argument, never through a shell.
void OpenWithDefaultApp(const char* path);

namespace Cursors
{
// Makes the texture (null: the system arrow) the default cursor with its hot spot. The
// stand-in only remembers the last call, for tests.
void InitializeCursors(Texture2D* defaultCursor, const Vector2f& hotspot);

struct InitializeCursorsCallStandIn
{
    int count = 0;
    Texture2D* cursor = nullptr;
    Vector2f hotspot;
};
InitializeCursorsCallStandIn& GetInitializeCursorsCallsStandIn();
} // namespace Cursors

// Fills the record from the application bundle: identifier, version, installer name (empty),
// install mode (0) and sandbox type. Without a bundle layer the identifier and version stay
// empty and the player runs unsandboxed (0).
void FillApplicationInfo(ApplicationInfo& info);
