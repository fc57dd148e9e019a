#pragma once
// The start-up dialog's input table: a table view that knows its dialog, whose delegate
// turns clicks on its editable cells into key and axis captures, and on which Return or
// Enter acts as the dialog's "Play". Main thread only.

#include "platform/appkit/ToolkitTableView.h"

#include <atomic>
#include <memory>

class InputListDelegate;
class ScreenSelector;

class ScreenSelectorTableView : public ToolkitTableView
{
public:
    explicit ScreenSelectorTableView(GtkWidget* treeView);
    ~ScreenSelectorTableView();

    void SetScreenSelector(ScreenSelector* selector) { m_ScreenSelector.store(selector); }
    ScreenSelector* GetScreenSelector() const { return m_ScreenSelector.load(); }
    // Becomes the table's delegate as well.
    void SetInputListDelegate(std::unique_ptr<InputListDelegate> delegate);
    InputListDelegate* GetInputListDelegate() const { return m_InputListDelegate.get(); }

    // True when the key was Return or Enter and "Play" ran.
    bool KeyDown(const ToolkitEvent& event);

private:
    std::atomic<ScreenSelector*> m_ScreenSelector{nullptr};
    std::unique_ptr<InputListDelegate> m_InputListDelegate;
};
