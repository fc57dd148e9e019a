#pragma once
// A group of radio cells in one of an interface's containers (a GtkGrid): one cell per
// choice, each with a title and a tag, exactly one selected. Cells stack in one column;
// with more than six they are sized to their titles and laid out in two. Main thread only.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

typedef struct _GtkWidget GtkWidget;

class ToolkitRadioGroup
{
public:
    // grid: a GtkGrid of the interface, or null.
    explicit ToolkitRadioGroup(GtkWidget* grid);

    void RemoveAllCells();
    void AddCell(const core::string& title, int tag);
    int GetCellCount() const { return static_cast<int>(m_Cells.size()); }
    // False when no cell has the tag.
    bool SelectCellWithTag(int tag);
    // The selected cell's tag; -1 with no cells.
    int GetSelectedTag() const;
    GtkWidget* GetCell(int index) const;

private:
    struct Cell
    {
        GtkWidget* button;
        int tag;
    };
    void Layout();

    GtkWidget* m_Grid;
    dynamic_array<Cell> m_Cells;
};
