#pragma once
// One virtual axis or button of the input manager: a name that scripts query, the keys or
// the mouse or joystick axis that drive it, and how its value follows them. Several axes
// may share a name; queries combine them. Key codes are stored in data as key names.

#include "runtime/containers/String.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class InputManager;

class InputAxis
{
public:
    enum Type : std::int32_t
    {
        kKeyOrMouseButton = 0,
        kMouseMovement = 1,
        kJoystickAxis = 2,
    };

    InputAxis();
    explicit InputAxis(const char* name);

    const core::string& GetName() const { return m_Name; }
    // Keeps the name hash in step.
    void SetName(const char* name);
    std::uint32_t GetNameHash() const { return m_NameHash; }
    // Whether the axis has this name (hash, length, then bytes).
    bool HasName(const char* name, std::size_t length, std::uint32_t hash) const
    {
        return m_NameHash == hash && m_Name.size() == length && std::memcmp(m_Name.c_str(), name, length) == 0;
    }

    // The label of one direction for the configuration dialog.
    core::string GetDescriptiveName(bool negative) const;

    // Moves the value one frame towards what its keys, mouse or joystick say.
    void Update(const InputManager& input, float deltaTime);

    static const char* GetTypeString() { return "InputAxis"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    core::string m_DescriptiveName;
    core::string m_DescriptiveNegativeName;
    int m_PositiveButton = 0;
    int m_NegativeButton = 0;
    int m_AltPositiveButton = 0;
    int m_AltNegativeButton = 0;
    // 0: the combined row of all joysticks; 1 to 16: one joystick.
    int m_JoyNum = 0;
    int m_Type = kKeyOrMouseButton;
    // What scripts read: -1 to 1 for keys and joysticks.
    float m_Value = 0.0f;
    // Unsmoothed: -1, 0 or 1 for keys; the input before sensitivity for mouse and joysticks.
    float m_RawValue = 0.0f;
    // Mouse: 0 delta x, 1 delta y, 2 wheel, 3 horizontal scroll; joystick: axis 0 to 27.
    int m_Axis = 0;
    // Units per second at which a key axis returns to 0.
    float m_Gravity = 0.0f;
    // Dead zone of joystick axes.
    float m_Dead = 0.001f;
    // Keys: units per second towards the target; mouse and joystick: a multiplier.
    float m_Sensitivity = 0.1f;
    // A key axis jumps to 0 when the opposite direction is pressed.
    bool m_Snap = false;
    bool m_Invert = false;

private:
    core::string m_Name;
    std::uint32_t m_NameHash;
};
