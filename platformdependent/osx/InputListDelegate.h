#pragma once
// The delegate of the start-up dialog's input table. The table lists the input manager's
// key and joystick axes, one row per axis and a second for the negative direction of key
// axes that have one; a click on an editable cell never edits the text, it captures a new
// key (or joystick axis) for that row and stores the axis's re-binding as "__Input ..."
// preferences. Main thread only.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

class ToolkitTableView;

// One row of the input table: the axis (its index in the input manager's list) and the
// direction.
struct InputTableRow
{
    int axis;
    bool negative;
};

class InputListDelegate
{
public:
    // Always false: a click on an editable cell starts a capture instead. column: the
    // clicked column's index in the table.
    bool ShouldEditTableColumn(ToolkitTableView& table, int column, int row);

    static dynamic_array<InputTableRow> GetRows();
    // The text of a cell: the direction's name in the column that is not editable, the key
    // (or joystick axis) name in the primary column (no identifier) and in the alternative
    // one (with an identifier); "null" for anything else.
    static core::string GetCellValue(const InputTableRow& row, bool editable, bool alternative);
    // The four "__Input Key" preferences of a key axis from its buttons.
    static void StoreKeys(const core::string& axisName, int positive, int negative, int altPositive, int altNegative);
};

// The stored re-bindings applied to the input manager's axes (key names and joystick
// numbers; values that name nothing are passed over).
void LoadUserConfiguredInput();
