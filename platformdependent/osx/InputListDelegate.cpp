/*
 * Feeds the start-up dialog's input table and applies saved re-bindings. Rows are rebuilt from the
 * input manager's axes on each call, and cells are looked up by the axis index a row holds. A
 * click on an editable cell runs a modal capture, writes the new key or joystick axis into the
 * axis, stores it under a preference key made of a fixed prefix and the axis name, then reloads
 * the table. LoadUserConfiguredInput reads the same keys back at start-up.
 */
#include "platformdependent/osx/InputListDelegate.h"

#include "platform/appkit/ToolkitTableView.h"
#include "platformdependent/osx/KeyConfig.h"
#include "platformdependent/osx/PlayerPrefs.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/LegacyInputBackEnd.h"
#include "runtime/utilities/StringConversions.h"
#include "runtime/utilities/Format.h"

namespace
{
// Prefix and name are joined with nothing between: "__Input Key Pos" and an axis "Fire" give
// "__Input Key PosFire".
core::string Key(const char* prefix, const core::string& axisName)
{
    core::string key(prefix);
    key += axisName;
    return key;
}

// The stored text, or none when the key was never stored.
bool ReadStored(const core::string& key, core::string& out)
{
    if (!PlayerPrefs::HasKey(key))
        return false;
    out = PlayerPrefs::GetString(key);
    return true;
}

// A stored name that converts to key code 0 leaves the button as it is.
void ApplyStoredKey(const core::string& key, int& button)
{
    core::string name;
    if (!ReadStored(key, name))
        return;
    const int code = StringToKey(name.c_str());
    if (code != 0)
        button = code;
}

// Text that is not a number leaves the value as it is.
void ApplyStoredNumber(const core::string& key, int& value)
{
    core::string text;
    if (ReadStored(key, text) && IsStringNumber(text))
        value = StringToInt(text);
}
} // namespace

dynamic_array<InputTableRow> InputListDelegate::GetRows()
{
    dynamic_array<InputTableRow> rows;
    const InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return rows;
    const dynamic_array<InputAxis>& axes = input->GetAxes();
    for (std::size_t i = 0; i < axes.size(); ++i)
    {
        const InputAxis& axis = axes[i];
        // Only key-or-mouse-button and joystick axes get rows; a second row follows for any of
        // them whose negative button is set. Example: axes key (with negative), other, joystick
        // (without) give rows (0, positive), (0, negative), (2, positive).
        if (axis.m_Type != InputAxis::kKeyOrMouseButton && axis.m_Type != InputAxis::kJoystickAxis)
            continue;
        rows.push_back(InputTableRow{static_cast<int>(i), false});
        if (axis.m_NegativeButton != 0)
            rows.push_back(InputTableRow{static_cast<int>(i), true});
    }
    return rows;
}

core::string InputListDelegate::GetCellValue(const InputTableRow& row, bool editable, bool alternative)
{
    const InputManager* input = GetInputManagerPtr();
    // Rows are indices into the axis list, so an index out of range reads "null".
    if (input == nullptr || row.axis < 0 || static_cast<std::size_t>(row.axis) >= input->GetAxes().size())
        return core::string("null");
    const InputAxis& axis = input->GetAxes()[static_cast<std::size_t>(row.axis)];
    if (!editable)
        return axis.GetDescriptiveName(row.negative);
    if (axis.m_Type == InputAxis::kKeyOrMouseButton)
    {
        const int button = alternative ? (row.negative ? axis.m_AltNegativeButton : axis.m_AltPositiveButton)
                                       : (row.negative ? axis.m_NegativeButton : axis.m_PositiveButton);
        return GetNiceKeyname(button);
    }
    if (axis.m_Type == InputAxis::kJoystickAxis)
        return alternative ? core::string() : GetJoystickAxisName(axis.m_JoyNum, axis.m_Axis);
    return core::string("null");
}

void InputListDelegate::StoreKeys(const core::string& axisName, int positive, int negative, int altPositive, int altNegative)
{
    PlayerPrefs::SetString(Key("__Input Key Pos", axisName), core::string(KeyToString(positive)));
    PlayerPrefs::SetString(Key("__Input Key Neg", axisName), core::string(KeyToString(negative)));
    PlayerPrefs::SetString(Key("__Input Key Alt Pos", axisName), core::string(KeyToString(altPositive)));
    PlayerPrefs::SetString(Key("__Input Key Alt Neg", axisName), core::string(KeyToString(altNegative)));
}

bool InputListDelegate::ShouldEditTableColumn(ToolkitTableView& table, int column, int row)
{
    // Rows are rebuilt so the row index matches what the table showed.
    const dynamic_array<InputTableRow> rows = GetRows();
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr || row < 0 || static_cast<std::size_t>(row) >= rows.size() || !table.IsColumnEditable(column))
        return false;
    const InputTableRow entry = rows[static_cast<std::size_t>(row)];
    // A column with an identifier is the alternative-binding column.
    const bool alternative = !table.GetColumnIdentifier(column).empty();
    // The capture runs the toolkit's events: the axis is looked up again afterwards.
    const InputAxis& before = input->GetAxes()[static_cast<std::size_t>(entry.axis)];
    // The name is copied before the capture, since the reference into the axis list is not used
    // past it.
    const core::string name = before.GetName();
    if (before.m_Type == InputAxis::kKeyOrMouseButton)
    {
        const int key = GetConfigureButton(before.GetDescriptiveName(entry.negative));
        InputAxis& axis = input->GetAxes()[static_cast<std::size_t>(entry.axis)];
        int& button = alternative ? (entry.negative ? axis.m_AltNegativeButton : axis.m_AltPositiveButton)
                                  : (entry.negative ? axis.m_NegativeButton : axis.m_PositiveButton);
        button = key;
        // All four keys are stored, not only the changed one, so the preferences always match the
        // axis.
        StoreKeys(name, axis.m_PositiveButton, axis.m_NegativeButton, axis.m_AltPositiveButton, axis.m_AltNegativeButton);
    }
    else if (before.m_Type == InputAxis::kJoystickAxis)
    {
        int joystick = 0;
        int axisIndex = 0;
        // When the capture gives up, the axis and its preferences stay unchanged.
        if (GetConfigureJoyAxis(name, joystick, axisIndex))
        {
            InputAxis& axis = input->GetAxes()[static_cast<std::size_t>(entry.axis)];
            axis.m_JoyNum = joystick;
            axis.m_Axis = axisIndex;
            PlayerPrefs::SetString(Key("__Input Joystick Number ", name), Format("%d", joystick));
            PlayerPrefs::SetString(Key("__Input Joystick Axis ", name), Format("%d", axisIndex));
        }
    }
    // The table shows the new binding and the clicked row is selected again.
    table.ReloadData();
    table.SelectRow(row);
    return false;
}

void LoadUserConfiguredInput()
{
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return;
    // An axis with no stored preferences keeps its project bindings.
    for (InputAxis& axis : input->GetAxes())
    {
        const core::string& name = axis.GetName();
        if (axis.m_Type == InputAxis::kKeyOrMouseButton)
        {
            ApplyStoredKey(Key("__Input Key Pos", name), axis.m_PositiveButton);
            ApplyStoredKey(Key("__Input Key Neg", name), axis.m_NegativeButton);
            ApplyStoredKey(Key("__Input Key Alt Pos", name), axis.m_AltPositiveButton);
            ApplyStoredKey(Key("__Input Key Alt Neg", name), axis.m_AltNegativeButton);
        }
        else if (axis.m_Type == InputAxis::kJoystickAxis)
        {
            ApplyStoredNumber(Key("__Input Joystick Number ", name), axis.m_JoyNum);
            ApplyStoredNumber(Key("__Input Joystick Axis ", name), axis.m_Axis);
        }
    }
}
