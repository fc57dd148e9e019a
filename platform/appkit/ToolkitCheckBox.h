#pragma once
// A check box of an interface (ToolkitInterface), and its action, called when the user
// toggles it. Main thread only.

#include <functional>

typedef struct _GtkWidget GtkWidget;

class ToolkitCheckBox
{
public:
    // checkButton: a GtkCheckButton (any GtkToggleButton) of the interface, or null.
    explicit ToolkitCheckBox(GtkWidget* checkButton);
    ~ToolkitCheckBox();
    ToolkitCheckBox(const ToolkitCheckBox&) = delete;
    ToolkitCheckBox& operator=(const ToolkitCheckBox&) = delete;

    bool GetState() const;
    // Sets the state without calling the action.
    void SetState(bool checked);
    void SetAction(std::function<void()> action) { m_Action = std::move(action); }
    // Calls the action as a click would, without changing the state.
    void PerformAction()
    {
        if (m_Action)
            m_Action();
    }

    GtkWidget* GetWidget() const { return m_Button; }

private:
    static void OnToggled(GtkWidget* widget, void* self);

    GtkWidget* m_Button;
    std::function<void()> m_Action;
    bool m_Setting = false;
};
