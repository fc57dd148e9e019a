#include "platform/appkit/ToolkitAlert.h"

#include "platform/appkit/ToolkitConnection.h"

#include <gtk/gtk.h>

// Shows the question as a modal GTK message dialog, giving each button its index as response ID so
// that the answer maps back to the order of AddButton.
int ToolkitAlert::RunModal()
{
    // Without a display connection nothing is shown and the question counts as unanswered.
    if (!ToolkitConnection::Acquire())
        return -1;
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", m_Message.c_str());
    for (std::size_t i = 0; i < m_Buttons.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), m_Buttons[i].c_str(), static_cast<gint>(i));
    if (m_Default >= 0)
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), m_Default);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    ToolkitConnection::Release();
    // GTK reports a dialog closed without a button as a negative response, so anything outside 0
    // to button count minus 1 becomes -1.
    return response >= 0 && static_cast<std::size_t>(response) < m_Buttons.size() ? response : -1;
}
