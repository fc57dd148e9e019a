#pragma once
// The input manager: turns the raw input that the platform back ends write between frames
// (key states, mouse and scroll movement, joystick positions, typed text) into the values
// scripts and the engine query: the configured virtual axes and buttons, 670 key codes
// (keyboard keys, mouse buttons from 323, joystick buttons from 330 and 350) with fixed
// lower-case names, and the player's two quit flags. Once per frame the player loop lets
// every axis update, and at the end of the frame the per-frame state is cleared.
//
// A global game manager in manager-context slot 1, stored in "globalgamemanagers". Main
// thread only.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/DynamicBitset.h"
#include "runtime/containers/String.h"
#include "runtime/input/InputAxis.h"
#include "runtime/math/Vector2f.h"
#include "runtime/serialize/SerializeMacros.h"

#include <cstdint>

inline constexpr int kKeyCount = 670;
inline constexpr int kMouseButtonKeyBase = 323;
// The buttons of any joystick, then of joysticks 1 to 16.
inline constexpr int kAnyJoystickButtonKeyBase = 330;
inline constexpr int kJoystickButtonKeyBase = 350;
inline constexpr int kJoystickButtonsPerJoystick = 20;
// Row 0 combines joysticks 1 to 16.
inline constexpr int kJoystickRowCount = 17;
inline constexpr int kJoystickAxisCount = 28;

// 0 for the empty name and for a name without a key (also before the class is
// initialised); names are compared byte for byte ("Space" is not "space").
int StringToKey(const char* name);
// The key's name; empty for codes without one and outside 0 to 669.
const char* KeyToString(int key);
// The code of "joystick N button M" (joystick 0: "joystick button M"), or 0.
int JoystickButtonToKey(int joystick, int button);
// Typed characters as the input string keeps them: 3 and 13 become 10, 127 becomes 8.
std::uint16_t NormalizeInputCharacter(std::uint16_t character);

class InputManager : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(InputManager, GlobalGameManager)
    PLX_DECLARE_SERIALIZE()
public:
    InputManager(MemLabelId label, ObjectCreationMode mode);
    ~InputManager() override;

    // Build and free the name-to-code map.
    static void InitializeClass();
    static void CleanupClass();

    void Reset() override;
    void CheckConsistency() override;

    // Keys outside 0 to 669 are ignored. A key that goes down joins the pressed set unless
    // it was held; one that goes up joins the released set if it was held.
    void SetKeyState(int key, bool down);
    bool GetKey(int key) const;
    bool GetKeyDown(int key) const;
    bool GetKeyUp(int key) const;
    // Outside the table: not stored, and read as 0.
    void SetJoystickPosition(int joystick, int axis, float value);
    float GetJoystickPosition(int joystick, int axis) const;

    // Once per frame while the world plays: combines the joysticks into row 0, then
    // updates every axis with the frame's delta time.
    void ProcessInput();
    // Clears what belongs to one frame: pressed and released keys, mouse and scroll
    // movement and the typed text.
    void InputEndFrame();
    // Every axis, key and joystick back to rest; the mouse position stays.
    void ResetInputAxes();

    // Queries by axis name; an unknown name gives 0 or false.
    float GetAxis(const char* name) const;
    float GetAxisRaw(const char* name) const;
    bool GetButton(const char* name) const;
    bool GetButtonDown(const char* name) const;
    bool GetButtonUp(const char* name) const;
    bool GetAnyKey() const;
    bool GetAnyKeyThisFrame() const;
    // The lowest pressed key among 0 to 329 and 350 to 669 (the any-joystick codes are
    // skipped); false when none is.
    bool ConfigureButton(int* key) const;

    bool GetTextFieldInput() const { return m_TextFieldInput; }
    void SetTextFieldInput(bool value) { m_TextFieldInput = value; }
    bool GetEatKeyPressOnTextFieldFocus() const { return m_EatKeyPressOnTextFieldFocus; }
    void SetEatKeyPressOnTextFieldFocus(bool value) { m_EatKeyPressOnTextFieldFocus = value; }
    // Mode 0 follows the text-field flag, 1 is always on, others are off.
    bool GetEnableIMEComposition() const;

    bool GetShouldQuit() const { return m_ShouldQuit; }
    bool GetQuitRequested() const { return m_QuitRequested; }
    // Both quit flags are set and cleared together.
    void SetShouldQuit(bool quit)
    {
        m_ShouldQuit = quit;
        m_QuitRequested = quit;
    }

    dynamic_array<InputAxis>& GetAxes() { return m_Axes; }
    const dynamic_array<InputAxis>& GetAxes() const { return m_Axes; }
    // The axes a new manager has.
    void MakeDefaultAxes();

    // The state record the cluster master sends to the other nodes each frame.
    void VirtualTransferState(StreamedBinaryWrite<false>& transfer);
    void VirtualTransferState(StreamedBinaryRead<false>& transfer);

    // Written by the back ends, read by queries.
    Vector2f m_MouseDelta;
    Vector2f m_ScrollDelta;
    Vector2f m_MousePosition;
    core::string m_InputString;
    core::string m_CompositionString;
    Vector2f m_CompositionCursorPos;
    int m_IMECompositionMode = 0;
    bool m_IMESelected = false;
    bool m_SimulateMouseWithTouches = true;

private:
    // Writes the state record, or reads it, resizing what it carries to the counts found.
    template <class TransferFunction> void TransferState(TransferFunction& transfer);
    // False (with the reader's error logged) for a set whose counts do not fit the record.
    bool ReadStateBits(StreamedBinaryRead<false>& transfer, dynamic_bitset& bits);

    dynamic_array<InputAxis> m_Axes;
    dynamic_bitset m_HeldKeys;
    dynamic_bitset m_PressedKeys;
    dynamic_bitset m_ReleasedKeys;
    // kJoystickRowCount rows of kJoystickAxisCount positions (the state record may resize
    // them).
    dynamic_array<dynamic_array<float>> m_JoystickPositions;
    bool m_TextFieldInput = false;
    bool m_EatKeyPressOnTextFieldFocus = true;
    int m_Reserved[2] = {0, 0};
    bool m_ShouldQuit = false;
    bool m_QuitRequested = false;
};

// The manager of slot 1, which must exist; or null.
InputManager& GetInputManager();
InputManager* GetInputManagerPtr();
