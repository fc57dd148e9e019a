/*
 * Wires the input table's handlers: Return or Enter runs the attached dialog's Play, and cell
 * edits go to the input-list delegate while one is set.
 */
#include "platformdependent/osx/ScreenSelectorTableView.h"

#include "platformdependent/osx/InputListDelegate.h"
#include "platformdependent/osx/ScreenSelector.h"

ScreenSelectorTableView::ScreenSelectorTableView(GtkWidget* treeView) : ToolkitTableView(treeView)
{
    SetKeyHandler([this](const ToolkitEvent& event) { return KeyDown(event); });
}

ScreenSelectorTableView::~ScreenSelectorTableView() = default;

void ScreenSelectorTableView::SetInputListDelegate(std::unique_ptr<InputListDelegate> delegate)
{
    m_InputListDelegate = std::move(delegate);
    // Clearing the delegate also drops the edit handler, so the lambda below never runs with a
    // null delegate.
    if (m_InputListDelegate == nullptr)
    {
        SetEditHandler(nullptr);
        return;
    }
    // The delegate's answer is discarded; only its effects count.
    SetEditHandler([this](int column, int row) { (void)m_InputListDelegate->ShouldEditTableColumn(*this, column, row); });
}

bool ScreenSelectorTableView::KeyDown(const ToolkitEvent& event)
{
    if (event.type != kToolkitEventKeyDown || event.characterCount == 0)
        return false;
    const char16_t first = event.characters[0];
    ScreenSelector* selector = GetScreenSelector();
    // Only the first character is checked, and nothing runs before a dialog is attached.
    if ((first != 13 && first != 3) || selector == nullptr)
        return false;
    selector->Play();
    return true;
}
