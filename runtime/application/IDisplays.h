#pragma once
// The computer's displays as the engine start and frame rendering reach them: the display
// table filled at engine start, how many displays it holds, and whether a display is active
// (display 0, the main one, always is). The shell keeps the table and installs this when it
// starts, before it starts the engine; main thread. Without it only the main display is
// drawn.

class IDisplays
{
public:
    virtual ~IDisplays() = default;

    // Fills the table from the system's screens; false when it cannot.
    virtual bool Initialize() = 0;
    virtual int GetDisplayCount() = 0;
    virtual bool IsDisplayActive(int index) = 0;
};

// The installed displays, or null. The setter stores its argument, null included.
IDisplays* GetIDisplays();
void SetIDisplays(IDisplays* displays);
