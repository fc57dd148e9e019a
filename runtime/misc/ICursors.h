#pragma once
// The player's cursors as the engine reaches them: the player settings hand over their
// default cursor, the software cursor asks for the texture it draws and its hot spot, the
// shut-down releases everything. System cursors need the window system, so the shell
// implements this and installs its implementation when it starts, before it starts the
// engine (SetICursors); without one (tests and tools that run no shell) no cursor is kept:
// the calls do nothing, no texture is drawn. Main thread only.

#include "runtime/baseclasses/PPtr.h"
#include "runtime/math/Vector2f.h"

class PlayerSettings;
class Texture2D;

class ICursors
{
public:
    virtual ~ICursors() = default;

    // The default cursor of the player settings with its hot spot, at the graphics start
    // (the texture's class lies above the settings: the cursors resolve the reference).
    virtual void InitializeCursors(PPtr<Texture2D> texture, Vector2f hotspot) = 0;
    // Player settings were loaded or made from code: their default cursor applies only while
    // a graphics device exists, the cursors being made from the device's image of it (the
    // cursor texture is not even looked up otherwise).
    virtual void PlayerSettingsAwoke(const PlayerSettings& settings) = 0;
    // The texture the engine draws as the cursor; null for a hardware cursor or none.
    virtual Texture2D* GetSoftwareCursor() = 0;
    virtual Vector2f GetCursorHotspot() = 0;
    virtual void CleanupCursors() = 0;
};

// The installed cursors, or null. The setter stores its argument, null included.
ICursors* GetICursors();
void SetICursors(ICursors* cursors);
