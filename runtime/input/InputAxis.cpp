/*
 * Implements one input axis: its name hash for fast lookups, the labels for the configuration
 * dialog, the per-frame update of its value, and its serialization. Update reads the
 * InputManager's joystick positions, mouse and scroll deltas and key states. The value it leaves
 * is both the output and the starting point of the next frame's smoothing. Transfer stores key
 * codes by name and recomputes the name hash after every transfer.
 */
#include "runtime/input/InputAxis.h"

#include "runtime/input/InputManager.h"
#include "runtime/serialize/SafeBinaryRead.h"
#include "runtime/serialize/SerializeMacros.h"
#include "runtime/utilities/CommonStringTable.h"

#include <cmath>
#include <type_traits>

namespace
{
// Key codes are stored as their names; a name the table does not know reads as no key.
template <class TransferFunction> void TransferKeyName(TransferFunction& transfer, int& key, const char* name)
{
    // When writing, the key's name is transferred; when reading, the name starts empty and is
    // turned back into a code.
    core::string text(transfer.IsReading() ? "" : KeyToString(key), kMemTempAlloc);
    transfer.Transfer(text, name);
    if (!transfer.IsReading())
        return;
    // A safe binary read that did not find the property leaves key unchanged rather than resetting
    // it to no key.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        if (!transfer.DidReadLastProperty())
            return;
    key = StringToKey(text.c_str());
}
} // namespace

InputAxis::InputAxis() : m_NameHash(CommonStringTable::Hash(""))
{
}

InputAxis::InputAxis(const char* name) : m_Name(name), m_NameHash(CommonStringTable::Hash(name))
{
}

void InputAxis::SetName(const char* name)
{
    m_Name = name;
    m_NameHash = CommonStringTable::Hash(m_Name.c_str());
}

core::string InputAxis::GetDescriptiveName(bool negative) const
{
    const bool hasNegativeKey = m_NegativeButton != 0 || m_AltNegativeButton != 0;
    if (negative)
    {
        if (!m_DescriptiveNegativeName.empty())
            return m_DescriptiveNegativeName;
        // Without a negative-specific label the negative side always gets " (-)", even with no
        // negative key: name "Horizontal" reads "Horizontal (-)".
        core::string label(m_DescriptiveName.empty() ? m_Name : m_DescriptiveName);
        label += " (-)";
        return label;
    }
    if (m_DescriptiveName.empty())
    {
        core::string label(m_Name);
        if (hasNegativeKey)
            label += " (+)";
        return label;
    }
    core::string label(m_DescriptiveName);
    // The positive label gets " (+)" only when a negative key exists and no negative label is set.
    if (hasNegativeKey && m_DescriptiveNegativeName.empty())
        label += " (+)";
    return label;
}

void InputAxis::Update(const InputManager& input, float deltaTime)
{
    // The stored value carries last frame's inversion.
    if (m_Invert)
        m_Value = -m_Value;
    switch (m_Type)
    {
    case kJoystickAxis:
    {
        const float position = input.GetJoystickPosition(m_JoyNum, m_Axis);
        m_RawValue = position;
        const float v = position * m_Sensitivity;
        // Clamped to ±1 before the dead zone applies. Inside the zone the value is 0; outside it,
        // the value is rescaled to start at 0 at the zone's edge. Example: dead 0.2 and v 0.6 give
        // (0.6 - 0.2) / 0.8 = 0.5.
        if (v > 1.0f)
            m_Value = 1.0f;
        else if (v < -1.0f)
            m_Value = -1.0f;
        else if (-m_Dead < v && v < m_Dead)
            m_Value = 0.0f;
        else
            m_Value = std::copysign((std::fabs(v) - m_Dead) / (1.0f - m_Dead), v);
        break;
    }
    case kMouseMovement:
    {
        float delta;
        // Axes 0 and 1 read the mouse delta, 3 the horizontal scroll, and any other value the
        // vertical scroll.
        if (m_Axis == 0)
            delta = input.m_MouseDelta.x;
        else if (m_Axis == 1)
            delta = input.m_MouseDelta.y;
        else if (m_Axis == 3)
            delta = input.m_ScrollDelta.x;
        else
            delta = input.m_ScrollDelta.y;
        m_RawValue = delta;
        m_Value = delta * m_Sensitivity;
        break;
    }
    case kKeyOrMouseButton:
    {
        const bool positive = input.GetKey(m_PositiveButton) || input.GetKey(m_AltPositiveButton);
        const bool negative = input.GetKey(m_NegativeButton) || input.GetKey(m_AltNegativeButton);
        m_RawValue = 0.0f;
        // With both directions held the value stays where it is and the raw value is 0.
        if (positive && negative)
            break;
        if (positive)
        {
            if (m_Snap && m_Value < 0.0f)
                m_Value = 0.0f;
            else
            {
                // Rises by sensitivity per second, and gravity is added while the value is still
                // negative. Example: sensitivity 3, gravity 3 and dt 0.1 take -0.5 to -0.2, then
                // to 0.1.
                m_Value += m_Sensitivity * deltaTime;
                if (m_Value < 0.0f)
                    m_Value += m_Gravity * deltaTime;
            }
            m_Value = m_Value < 1.0f ? m_Value : 1.0f;
            m_RawValue = 1.0f;
        }
        else if (negative)
        {
            if (m_Snap && m_Value > 0.0f)
                m_Value = 0.0f;
            else
            {
                m_Value -= m_Sensitivity * deltaTime;
                if (m_Value > 0.0f)
                    m_Value -= m_Gravity * deltaTime;
            }
            m_Value = m_Value > -1.0f ? m_Value : -1.0f;
            m_RawValue = -1.0f;
        }
        else if (m_Gravity != 0.0f)
        {
            const float fall = m_Gravity * deltaTime;
            if (m_Value > 0.0f)
                m_Value = m_Value - fall > 0.0f ? m_Value - fall : 0.0f;
            else if (m_Value < 0.0f)
                m_Value = m_Value + fall < 0.0f ? m_Value + fall : 0.0f;
        }
        break;
    }
    default:
        break;
    }
    if (m_Invert)
    {
        m_Value = -m_Value;
        m_RawValue = -m_RawValue;
    }
}

template <class TransferFunction> void InputAxis::Transfer(TransferFunction& transfer)
{
    // The bools are followed by Align so the integer fields after them start aligned.
    transfer.SetVersion(3);
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_DescriptiveName, "descriptiveName");
    transfer.Transfer(m_DescriptiveNegativeName, "descriptiveNegativeName");
    TransferKeyName(transfer, m_NegativeButton, "negativeButton");
    TransferKeyName(transfer, m_PositiveButton, "positiveButton");
    TransferKeyName(transfer, m_AltNegativeButton, "altNegativeButton");
    TransferKeyName(transfer, m_AltPositiveButton, "altPositiveButton");
    transfer.Transfer(m_Gravity, "gravity");
    transfer.Transfer(m_Dead, "dead");
    transfer.Transfer(m_Sensitivity, "sensitivity");
    transfer.Transfer(m_Snap, "snap");
    transfer.Transfer(m_Invert, "invert");
    transfer.Align();
    transfer.Transfer(m_Type, "type");
    transfer.Transfer(m_Axis, "axis");
    transfer.Transfer(m_JoyNum, "joyNum");
    // Recomputed after every transfer because reading may have replaced m_Name without going
    // through SetName.
    m_NameHash = CommonStringTable::Hash(m_Name.c_str());
}

// Explicit instantiations for each transfer kind used, since the template's definition lives only
// here.
template void InputAxis::Transfer(StreamedBinaryWrite<false>&);
template void InputAxis::Transfer(StreamedBinaryRead<false>&);
template void InputAxis::Transfer(RemapPPtrTransfer&);
template void InputAxis::Transfer(GenerateTypeTreeTransfer&);
template void InputAxis::Transfer(SafeBinaryRead&);
