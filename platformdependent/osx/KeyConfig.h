#pragma once
// The small window that asks the user to press the key, button or joystick axis for one
// input of the game ("KeyConfig.nib", a bundle resource), and the two capture loops of the
// start-up dialog that run it: each polls the input devices and the window's events in
// 2 ms steps until a key, button or axis is detected (or, for an axis, escape or the left
// mouse button gives up). Key and button states reach the input manager through the start-
// up dialog's event routing while the player is configuring. Main thread only.

#include "platform/appkit/ToolkitInterface.h"
#include "runtime/containers/String.h"

#include <memory>

class KeyConfig
{
public:
    // Loads the window from the bundle's "KeyConfig.nib" (awakeFromNib starts its progress
    // indicator); false when it cannot be loaded.
    [[nodiscard]] bool Load();
    void AwakeFromNib();
    // The label asks for a key or button, or for a joystick axis.
    void SetControlName(const core::string& name, bool isJoystick);
    // The loaded window; null before Load or after a failed one.
    ToolkitInterface* Window() const { return m_Window.get(); }

private:
    std::unique_ptr<ToolkitInterface> m_Window;
};

// Waits for one key or mouse or joystick button and answers its key code.
int GetConfigureButton(const core::string& text);
// Waits for a joystick axis to move by more than 0.3; false (joystick and axis unchanged)
// when escape or the left mouse button comes first.
bool GetConfigureJoyAxis(const core::string& text, int& joystick, int& axis);

// The folder the dialogs' interface files are read from: the bundle's resources, unless
// tests name another (an empty folder restores the bundle's).
core::string GetScreenSelectorResourcePath(const char* fileName);
// The window named "window" of that interface file; null when it cannot be loaded.
std::unique_ptr<ToolkitInterface> LoadScreenSelectorInterface(const char* fileName);
void SetScreenSelectorResourceFolderForTests(const core::string& folder);
