/*
 * Binds a GtkTreeView from an interface to a list store of strings filled from a data source. The
 * constructor builds one store column per view column and binds each column's first renderer to
 * its own store column; ReloadData refills the store, and the read, selection and geometry calls
 * index it by row. Left-button releases on activatable columns queue the edit handler in an idle
 * callback, and key presses reach the key handler before GTK. m_Rows mirrors the store's row count
 * and bounds every row argument.
 */
#include "platform/appkit/ToolkitTableView.h"

#include "platform/appkit/ToolkitInterface.h"
#include "platform/appkit/ToolkitModalSession.h"

#include <gtk/gtk.h>

#include <cstring>

namespace
{
GtkTreeViewColumn* ColumnAt(GtkWidget* view, int column)
{
    // Null for a null view or an index with no column.
    return view != nullptr ? gtk_tree_view_get_column(GTK_TREE_VIEW(view), column) : nullptr;
}

GtkCellRenderer* FirstRenderer(GtkTreeViewColumn* column)
{
    // The list is a fresh copy owned by the caller and freed here; the renderers themselves belong
    // to the column. Null when the column has no renderer.
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    GtkCellRenderer* first = cells != nullptr ? GTK_CELL_RENDERER(cells->data) : nullptr;
    g_list_free(cells);
    return first;
}

int ColumnIndex(GtkWidget* view, GtkTreeViewColumn* column)
{
    // The column's position in the view, or -1 when it is not one of its columns.
    const int count = static_cast<int>(gtk_tree_view_get_n_columns(GTK_TREE_VIEW(view)));
    for (int i = 0; i < count; ++i)
        if (gtk_tree_view_get_column(GTK_TREE_VIEW(view), i) == column)
            return i;
    return -1;
}
} // namespace

ToolkitTableView::ToolkitTableView(GtkWidget* treeView)
    : m_View(treeView != nullptr && GTK_IS_TREE_VIEW(treeView) ? treeView : nullptr)
{
    if (m_View == nullptr)
        return;
    const int columns = GetNumberOfColumns();
    // g_alloca memory lives until the constructor returns, long enough for gtk_list_store_newv,
    // which needs at least one column, so a view without columns still gets a one-column store.
    GType* types = static_cast<GType*>(g_alloca(sizeof(GType) * static_cast<std::size_t>(columns > 0 ? columns : 1)));
    for (int i = 0; i < columns; ++i)
        types[i] = G_TYPE_STRING;
    m_Store = gtk_list_store_newv(columns > 0 ? columns : 1, types);
    gtk_tree_view_set_model(GTK_TREE_VIEW(m_View), GTK_TREE_MODEL(m_Store));
    // Typing into the table would open the toolkit's search field, which takes the
    // keyboard and the next click: keys belong to the key handler and the captures.
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(m_View), FALSE);
    for (int i = 0; i < columns; ++i)
    {
        GtkTreeViewColumn* column = ColumnAt(m_View, i);
        // Column i shows store column i through its first renderer's text; a column without a
        // renderer shows nothing.
        if (GtkCellRenderer* renderer = FirstRenderer(column))
            gtk_tree_view_column_add_attribute(column, renderer, "text", i);
    }
    // The table is the signal data, so the destructor can disconnect every handler by it.
    g_signal_connect(m_View, "button-release-event", G_CALLBACK(OnButtonRelease), this);
    g_signal_connect(m_View, "key-press-event", G_CALLBACK(OnKeyPress), this);
}

ToolkitTableView::~ToolkitTableView()
{
    if (m_View == nullptr)
        return;
    // A queued edit would otherwise call OnPendingEdit on a destroyed table.
    if (m_PendingEdit != 0)
        g_source_remove(m_PendingEdit);
    g_signal_handlers_disconnect_by_data(m_View, this);
    // The view holds its own reference to the model, so this drops only the table's.
    g_object_unref(m_Store);
}

int ToolkitTableView::GetNumberOfColumns() const
{
    return m_View != nullptr ? static_cast<int>(gtk_tree_view_get_n_columns(GTK_TREE_VIEW(m_View))) : 0;
}

core::string ToolkitTableView::GetColumnIdentifier(int column) const
{
    GtkTreeViewColumn* found = ColumnAt(m_View, column);
    if (found == nullptr)
        return core::string();
    // The interface file names only the columns it gives an identifier; the builder names
    // the others itself, with this prefix.
    const char* name = gtk_buildable_get_name(GTK_BUILDABLE(found));
    if (name == nullptr || std::strncmp(name, "___object_", 10) == 0)
        return core::string();
    return core::string(name);
}

bool ToolkitTableView::IsColumnEditable(int column) const
{
    GtkTreeViewColumn* found = ColumnAt(m_View, column);
    GtkCellRenderer* renderer = found != nullptr ? FirstRenderer(found) : nullptr;
    if (renderer == nullptr)
        return false;
    GtkCellRendererMode mode = GTK_CELL_RENDERER_MODE_INERT;
    // Inert and editable renderers both count as not editable; only activatable ones do.
    g_object_get(renderer, "mode", &mode, nullptr);
    return mode == GTK_CELL_RENDERER_MODE_ACTIVATABLE;
}

void ToolkitTableView::ReloadData()
{
    if (m_View == nullptr)
        return;
    // Clearing the store also clears the view's selection.
    gtk_list_store_clear(m_Store);
    // No row callback or a negative count gives an empty table; without objectValue every cell is
    // empty text.
    const int rows = m_Source.numberOfRows ? m_Source.numberOfRows() : 0;
    m_Rows = rows > 0 ? rows : 0;
    const int columns = GetNumberOfColumns();
    for (int row = 0; row < m_Rows; ++row)
    {
        GtkTreeIter iter;
        gtk_list_store_append(m_Store, &iter);
        for (int column = 0; column < columns; ++column)
        {
            const core::string text = m_Source.objectValue ? m_Source.objectValue(column, row) : core::string();
            gtk_list_store_set(m_Store, &iter, column, text.c_str(), -1);
        }
    }
}

core::string ToolkitTableView::GetCellText(int column, int row) const
{
    // Bounds come from m_Rows and the column count, so text is read only from rows ReloadData
    // made.
    if (m_View == nullptr || column < 0 || column >= GetNumberOfColumns() || row < 0 || row >= m_Rows)
        return core::string();
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(m_Store), &iter, nullptr, row))
        return core::string();
    gchar* text = nullptr;
    // The model hands back a copy of the string, freed once it is in result.
    gtk_tree_model_get(GTK_TREE_MODEL(m_Store), &iter, column, &text, -1);
    core::string result(text != nullptr ? text : "");
    g_free(text);
    return result;
}

int ToolkitTableView::GetSelectedRow() const
{
    if (m_View == nullptr)
        return -1;
    GtkTreeIter iter;
    GtkTreeModel* model = nullptr;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(m_View)), &model, &iter))
        return -1;
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    // A list store is flat, so the path's first index is the row.
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
}

void ToolkitTableView::SelectRow(int row)
{
    if (m_View == nullptr || row < 0 || row >= m_Rows)
        return;
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(m_View), path, nullptr, FALSE);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(m_View)), path);
    gtk_tree_path_free(path);
}

void ToolkitTableView::ScrollRowToVisible(int row)
{
    if (m_View == nullptr || row < 0 || row >= m_Rows)
        return;
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    // FALSE means no alignment: the view scrolls only as far as needed to show the row.
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(m_View), path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
}

bool ToolkitTableView::GetCellCenter(int column, int row, int& x, int& y) const
{
    GtkTreeViewColumn* found = ColumnAt(m_View, column);
    // An unmapped view has no cell areas on screen, so the call reports false.
    if (found == nullptr || row < 0 || row >= m_Rows || !gtk_widget_get_mapped(m_View))
        return false;
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle area;
    // The cell area is in bin-window coordinates, below any header; converting the centre to
    // widget coordinates lets ToolkitGetWidgetPoint map it to the display.
    gtk_tree_view_get_cell_area(GTK_TREE_VIEW(m_View), path, found, &area);
    gtk_tree_path_free(path);
    int widgetX = 0;
    int widgetY = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(GTK_TREE_VIEW(m_View), area.x + area.width / 2,
                                                      area.y + area.height / 2, &widgetX, &widgetY);
    return ToolkitGetWidgetPoint(m_View, widgetX, widgetY, x, y);
}

int ToolkitTableView::OnButtonRelease(GtkWidget*, void* event, void* self)
{
    ToolkitTableView& table = *static_cast<ToolkitTableView*>(self);
    const GdkEventButton& button = *static_cast<GdkEventButton*>(event);
    // Only the left button's release is used; every path returns FALSE, so GTK still handles the
    // click as usual.
    if (button.type != GDK_BUTTON_RELEASE || button.button != 1)
        return FALSE;
    GtkTreePath* path = nullptr;
    GtkTreeViewColumn* column = nullptr;
    // A release that is not over a row does nothing.
    if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(table.m_View), static_cast<gint>(button.x),
                                       static_cast<gint>(button.y), &path, &column, nullptr, nullptr))
        return FALSE;
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    const int index = ColumnIndex(table.m_View, column);
    if (index < 0 || !table.IsColumnEditable(index))
        return FALSE;
    // The handler may run a loop of its own (a capture): it runs once this click has been
    // handled, not inside it.
    if (table.m_Edit && table.m_PendingEdit == 0)
    {
        table.m_EditColumn = index;
        table.m_EditRow = row;
        table.m_PendingEdit = g_idle_add(OnPendingEdit, &table);
    }
    return FALSE;
}

int ToolkitTableView::OnPendingEdit(void* self)
{
    ToolkitTableView& table = *static_cast<ToolkitTableView*>(self);
    // Cleared before the handler so it can queue another edit; returning FALSE removes the idle
    // source after this one run.
    table.m_PendingEdit = 0;
    if (table.m_Edit)
        table.m_Edit(table.m_EditColumn, table.m_EditRow);
    return FALSE;
}

int ToolkitTableView::OnKeyPress(GtkWidget*, void* event, void* self)
{
    ToolkitTableView& table = *static_cast<ToolkitTableView*>(self);
    ToolkitEvent converted;
    // TRUE stops GTK's own handling of the key; unconverted events and declined keys pass on.
    if (table.m_Key && ToolkitEventFromGdkEvent(*static_cast<GdkEvent*>(event), converted) && table.m_Key(converted))
        return TRUE;
    return FALSE;
}
