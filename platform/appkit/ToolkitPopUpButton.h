#pragma once
// A pop-up list of titled items of an interface (a GtkComboBoxText), one selected. Main
// thread only.

#include "runtime/containers/String.h"

typedef struct _GtkWidget GtkWidget;

class ToolkitPopUpButton
{
public:
    // comboBox: a GtkComboBoxText of the interface, or null.
    explicit ToolkitPopUpButton(GtkWidget* comboBox);

    void RemoveAllItems();
    void AddItem(const core::string& title);
    int GetItemCount() const { return m_Count; }
    // False (the selection unchanged) for an index outside the list.
    bool SelectItem(int index);
    // -1 when none is selected.
    int GetSelectedIndex() const;
    core::string GetSelectedTitle() const;
    void SetToolTip(const core::string& text);
    void SetEnabled(bool enabled);
    bool IsEnabled() const;

    GtkWidget* GetWidget() const { return m_Combo; }

private:
    GtkWidget* m_Combo;
    int m_Count = 0;
};
