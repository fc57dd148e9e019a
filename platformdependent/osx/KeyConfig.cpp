/*
 * Runs the capture window for re-binding one input. Each capture loads "KeyConfig.nib" into a
 * KeyConfig, sets its label, presents it and opens a modal session, then loops: poll the input
 * devices, run the session once, sleep 2 ms, and test for a key press or joystick movement.
 * Leaving the capture ends the session before the window closes. A test can redirect where
 * interface files are read from.
 */
#include "platformdependent/osx/KeyConfig.h"

#include "platform/appkit/ToolkitModalSession.h"
#include "platform/foundation/Bundle.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/LegacyInputBackEnd.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>
#include <unistd.h>

namespace
{
// Empty means the bundle's resources.
core::string s_ResourceFolder;

// Joystick movement, in axis units, that counts as choosing an axis.
constexpr float kAxisMovement = 0.3f;
constexpr auto kPollInterval = std::chrono::milliseconds(2);

void PollInput()
{
    // Resetting first drops axis values left from before this poll.
    if (InputManager* input = GetInputManagerPtr())
        input->ResetInputAxes();
    InputReadMouseState();
    InputReadMousePosition();
    InputReadJoysticks();
}

bool PressedKey(int& key)
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->ConfigureButton(&key);
}

// A press that came and went within one step still counts.
bool IsDown(int key)
{
    const InputManager* input = GetInputManagerPtr();
    // Key code 0 is StringToKey's answer for an unknown name, so it never counts as down.
    return input != nullptr && key != 0 && (input->GetKey(key) || input->GetKeyDown(key));
}

bool GivesUp()
{
    return IsDown(StringToKey("escape")) || IsDown(kMouseButtonKeyBase);
}

// The capture window, shown and run as a modal session for one capture.
class Capture
{
public:
    Capture(const core::string& text, bool isJoystick)
    {
        // Without the window the capture still runs, just with no session: Step then processes
        // pending events.
        if (!m_Config.Load())
            printf_console("Can't show input window\n");
        m_Config.SetControlName(text, isJoystick);
        if (ToolkitInterface* window = m_Config.Window())
        {
            window->Present();
            m_Session.emplace(*window);
        }
    }
    ~Capture()
    {
        // The session ends before its window closes.
        m_Session.reset();
        if (ToolkitInterface* window = m_Config.Window())
            window->Close();
    }
    // Poll, run the session once, sleep.
    void Step()
    {
        PollInput();
        if (m_Session)
            m_Session->RunOnce();
        else
            ToolkitModalSession::ProcessPendingEvents();
        std::this_thread::sleep_for(kPollInterval);
    }
    void WaitForNoKey()
    {
        // Waits out a key still held from the click that started the capture, so it is not taken
        // as the answer.
        int key = 0;
        do
            PollInput();
        while (PressedKey(key));
    }

private:
    KeyConfig m_Config;
    std::optional<ToolkitModalSession> m_Session;
};
} // namespace

bool KeyConfig::Load()
{
    m_Window = LoadScreenSelectorInterface("KeyConfig.nib");
    if (m_Window == nullptr)
        return false;
    AwakeFromNib();
    return true;
}

void KeyConfig::AwakeFromNib()
{
    m_Window->StartProgress("progress");
}

void KeyConfig::SetControlName(const core::string& name, bool isJoystick)
{
    if (m_Window == nullptr)
        return;
    m_Window->SetLabelText("keyLabel", isJoystick ? Format("Move the Joystick Axis for \"%s\" or press escape.", name.c_str())
                                                  : Format("Press the button or key for \"%s\"", name.c_str()));
}

int GetConfigureButton(const core::string& text)
{
    Capture capture(text, false);
    capture.WaitForNoKey();
    int key = 0;
    // There is no way out but a press: the loop ends only when a key or button is detected.
    for (;;)
    {
        capture.Step();
        if (PressedKey(key))
            return key;
    }
}

bool GetConfigureJoyAxis(const core::string& text, int& joystick, int& axis)
{
    Capture capture(text, true);
    capture.WaitForNoKey();
    const InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return false;
    std::vector<core::string> joysticks;
    GetJoystickNames(joysticks);
    // The first list of positions combines every joystick; without one of its own there is
    // nothing to detect.
    if (joysticks.empty())
    {
        do
            capture.Step();
        while (!GivesUp());
        return false;
    }
    std::vector<float> snapshot(static_cast<std::size_t>(kJoystickRowCount * kJoystickAxisCount));
    // Every row's positions are recorded once, so only movement since the capture started counts,
    // not an axis resting off centre.
    for (int j = 0; j < kJoystickRowCount; ++j)
        for (int a = 0; a < kJoystickAxisCount; ++a)
            snapshot[static_cast<std::size_t>(j * kJoystickAxisCount + a)] = input->GetJoystickPosition(j, a);
    for (;;)
    {
        // Row 0 is skipped and the answer is the row, so joystick numbers start at 1. Example: a
        // snapshot of 0.0 and a reading of 0.35 on row 2, axis 1 gives joystick 2, axis 1; a
        // reading of 0.25 does not count.
        for (int j = 1; j < kJoystickRowCount; ++j)
            for (int a = 0; a < kJoystickAxisCount; ++a)
                if (std::fabs(input->GetJoystickPosition(j, a) - snapshot[static_cast<std::size_t>(j * kJoystickAxisCount + a)]) >
                    kAxisMovement)
                {
                    joystick = j;
                    axis = a;
                    return true;
                }
        capture.Step();
        if (GivesUp())
            return false;
    }
}

core::string GetScreenSelectorResourcePath(const char* fileName)
{
    if (s_ResourceFolder.empty())
        return Bundle::Main().PathForResource(fileName, nullptr);
    core::string path = s_ResourceFolder + "/" + fileName;
    // With a test folder the file must be readable there; otherwise the empty path makes loading
    // fail.
    return ::access(path.c_str(), R_OK) == 0 ? path : core::string();
}

std::unique_ptr<ToolkitInterface> LoadScreenSelectorInterface(const char* fileName)
{
    const core::string path = GetScreenSelectorResourcePath(fileName);
    return path.empty() ? nullptr : ToolkitInterface::Load(path, "window");
}

void SetScreenSelectorResourceFolderForTests(const core::string& folder)
{
    s_ResourceFolder = folder;
}
