/*
 * Keeps a grid of radio buttons, one per AddCell, in m_Cells in insertion order; every addition
 * lays all cells out again, and selection is set and read by tag through the buttons' toggle
 * state.
 */
#include "platform/appkit/ToolkitRadioGroup.h"

#include <gtk/gtk.h>

namespace
{
constexpr int kCellsInOneColumn = 6;
}

// A widget that is not a GtkGrid leaves the group inert: AddCell then adds nothing.
ToolkitRadioGroup::ToolkitRadioGroup(GtkWidget* grid) : m_Grid(grid != nullptr && GTK_IS_GRID(grid) ? grid : nullptr)
{
}

void ToolkitRadioGroup::RemoveAllCells()
{
    for (const Cell& cell : m_Cells)
        gtk_widget_destroy(cell.button);
    m_Cells.clear();
}

void ToolkitRadioGroup::AddCell(const core::string& title, int tag)
{
    if (m_Grid == nullptr)
        return;
    // The first cell starts a new group and later ones join it, so the next cell after
    // RemoveAllCells begins a fresh group.
    GtkWidget* button = m_Cells.empty()
                            ? gtk_radio_button_new_with_label(nullptr, title.c_str())
                            : gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(m_Cells[0].button), title.c_str());
    m_Cells.push_back(Cell{button, tag});
    Layout();
    gtk_widget_show(button);
}

void ToolkitRadioGroup::Layout()
{
    const int count = static_cast<int>(m_Cells.size());
    const int columns = count > kCellsInOneColumn ? 2 : 1;
    // Cells fill column by column: 7 cells give columns 2 and rows (7+1)/2 = 4, so cells 0 to 3
    // fill column 0 and 4 to 6 column 1; 6 or fewer all sit in column 0.
    const int rows = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i)
    {
        GtkWidget* button = m_Cells[static_cast<std::size_t>(i)].button;
        // Removing the button drops the grid's reference, which may be its only one; this one
        // keeps it alive until it is attached again.
        g_object_ref(button);
        if (gtk_widget_get_parent(button) != nullptr)
            gtk_container_remove(GTK_CONTAINER(m_Grid), button);
        // Sized to its title when the cells share a row.
        gtk_widget_set_hexpand(button, columns == 1 ? TRUE : FALSE);
        gtk_grid_attach(GTK_GRID(m_Grid), button, i / rows, i % rows, 1, 1);
        g_object_unref(button);
    }
}

bool ToolkitRadioGroup::SelectCellWithTag(int tag)
{
    for (const Cell& cell : m_Cells)
        if (cell.tag == tag)
        {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cell.button), TRUE);
            return true;
        }
    return false;
}

int ToolkitRadioGroup::GetSelectedTag() const
{
    for (const Cell& cell : m_Cells)
        if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(cell.button)))
            return cell.tag;
    return -1;
}

GtkWidget* ToolkitRadioGroup::GetCell(int index) const
{
    return index >= 0 && index < GetCellCount() ? m_Cells[static_cast<std::size_t>(index)].button : nullptr;
}
