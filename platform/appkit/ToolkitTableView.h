#pragma once
// A table of text cells over one of an interface's tree views (ToolkitInterface): rows
// come from a data source asked for the row count and each cell's text, and are asked
// again on ReloadData. A column's identifier is the name the interface file gives it
// (empty for a column without one). Clicks on cells of the columns whose renderer the file
// makes activatable (mode "activatable") go to the edit handler, which the table calls
// once the click has been handled; key presses go to the key handler first. Main thread
// only.

#include "platform/appkit/ToolkitEvent.h"
#include "runtime/containers/String.h"

#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkListStore GtkListStore;

class ToolkitTableView
{
public:
    struct DataSource
    {
        std::function<int()> numberOfRows;
        // column: the index of the column in the view.
        std::function<core::string(int column, int row)> objectValue;
    };

    // treeView: a GtkTreeView of the interface; null makes an empty table that does nothing.
    explicit ToolkitTableView(GtkWidget* treeView);
    ~ToolkitTableView();
    ToolkitTableView(const ToolkitTableView&) = delete;
    ToolkitTableView& operator=(const ToolkitTableView&) = delete;

    void SetDataSource(DataSource source) { m_Source = std::move(source); }
    // Asks the data source for every row again; the selection is cleared.
    void ReloadData();
    int GetNumberOfRows() const { return m_Rows; }
    int GetNumberOfColumns() const;
    core::string GetColumnIdentifier(int column) const;
    // The column's cells are activatable: a click on one goes to the edit handler.
    bool IsColumnEditable(int column) const;
    core::string GetCellText(int column, int row) const;

    // -1 when no row is selected.
    int GetSelectedRow() const;
    void SelectRow(int row);
    void ScrollRowToVisible(int row);

    // A click on an editable cell; runs once the click has been handled.
    void SetEditHandler(std::function<void(int column, int row)> handler) { m_Edit = std::move(handler); }
    // True from the handler consumes the key.
    void SetKeyHandler(std::function<bool(const ToolkitEvent& event)> handler) { m_Key = std::move(handler); }

    // A cell's centre in global display coordinates; false when it is not shown.
    bool GetCellCenter(int column, int row, int& x, int& y) const;

    GtkWidget* GetWidget() const { return m_View; }

private:
    static int OnButtonRelease(GtkWidget* widget, void* event, void* self);
    static int OnKeyPress(GtkWidget* widget, void* event, void* self);
    static int OnPendingEdit(void* self);

    GtkWidget* m_View;
    GtkListStore* m_Store = nullptr;
    int m_Rows = 0;
    DataSource m_Source;
    std::function<void(int, int)> m_Edit;
    std::function<bool(const ToolkitEvent&)> m_Key;
    unsigned m_PendingEdit = 0;
    int m_EditColumn = 0;
    int m_EditRow = 0;
};
