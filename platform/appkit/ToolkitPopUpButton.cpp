/*
 * Wraps a GtkComboBoxText as a pop-up list. Any other widget, or null, leaves m_Combo null, and
 * every call then does nothing, reporting -1, an empty title or disabled.
 */
#include "platform/appkit/ToolkitPopUpButton.h"

#include <gtk/gtk.h>

ToolkitPopUpButton::ToolkitPopUpButton(GtkWidget* comboBox)
    : m_Combo(comboBox != nullptr && GTK_IS_COMBO_BOX_TEXT(comboBox) ? comboBox : nullptr)
{
}

void ToolkitPopUpButton::RemoveAllItems()
{
    if (m_Combo != nullptr)
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(m_Combo));
    // m_Count counts only the items added through this wrapper, and it bounds SelectItem.
    m_Count = 0;
}

void ToolkitPopUpButton::AddItem(const core::string& title)
{
    if (m_Combo == nullptr)
        return;
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(m_Combo), title.c_str());
    ++m_Count;
    // The first item added becomes selected, so a filled list never shows empty.
    if (m_Count == 1)
        gtk_combo_box_set_active(GTK_COMBO_BOX(m_Combo), 0);
}

bool ToolkitPopUpButton::SelectItem(int index)
{
    if (m_Combo == nullptr || index < 0 || index >= m_Count)
        return false;
    gtk_combo_box_set_active(GTK_COMBO_BOX(m_Combo), index);
    return true;
}

int ToolkitPopUpButton::GetSelectedIndex() const
{
    return m_Combo != nullptr ? gtk_combo_box_get_active(GTK_COMBO_BOX(m_Combo)) : -1;
}

core::string ToolkitPopUpButton::GetSelectedTitle() const
{
    if (m_Combo == nullptr)
        return core::string();
    gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(m_Combo));
    core::string title(text != nullptr ? text : "");
    // The returned text is a copy owned by the caller, so it is freed once copied into title.
    g_free(text);
    return title;
}

void ToolkitPopUpButton::SetToolTip(const core::string& text)
{
    if (m_Combo != nullptr)
        gtk_widget_set_tooltip_text(m_Combo, text.c_str());
}

void ToolkitPopUpButton::SetEnabled(bool enabled)
{
    if (m_Combo != nullptr)
        gtk_widget_set_sensitive(m_Combo, enabled ? TRUE : FALSE);
}

bool ToolkitPopUpButton::IsEnabled() const
{
    return m_Combo != nullptr && gtk_widget_get_sensitive(m_Combo) != 0;
}
