#pragma once
// Stand-in for the services of the player shell that the core foundation calls: the
// processor count and opening a file with the desktop's default application. Replaced
// when the player shell lands.

namespace systeminfo
{
// Logical processors of the machine; 1 when the system cannot tell.
int GetProcessorCount();
}

// Asks the desktop to open the file (symbolic links resolved first) with its default
// application. Returns at once; the desktop's opener runs detached, and the path reaches
// it as one argument, never through a shell.
void OpenWithDefaultApp(const char* path);
