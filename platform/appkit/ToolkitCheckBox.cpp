#include "platform/appkit/ToolkitCheckBox.h"

#include <gtk/gtk.h>

ToolkitCheckBox::ToolkitCheckBox(GtkWidget* checkButton)
    : m_Button(checkButton != nullptr && GTK_IS_TOGGLE_BUTTON(checkButton) ? checkButton : nullptr)
{
    // Held so that the handler can still be taken off when the dialog's window (and the
    // interface that owns the button) went first.
    if (m_Button != nullptr)
    {
        g_object_ref(m_Button);
        g_signal_connect(m_Button, "toggled", G_CALLBACK(OnToggled), this);
    }
}

ToolkitCheckBox::~ToolkitCheckBox()
{
    if (m_Button != nullptr)
    {
        g_signal_handlers_disconnect_by_data(m_Button, this);
        g_object_unref(m_Button);
    }
}

bool ToolkitCheckBox::GetState() const
{
    return m_Button != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(m_Button)) != 0;
}

void ToolkitCheckBox::SetState(bool checked)
{
    if (m_Button == nullptr)
        return;
    m_Setting = true;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_Button), checked ? TRUE : FALSE);
    m_Setting = false;
}

void ToolkitCheckBox::OnToggled(GtkWidget*, void* self)
{
    ToolkitCheckBox& box = *static_cast<ToolkitCheckBox*>(self);
    if (!box.m_Setting)
        box.PerformAction();
}
