#pragma once
// A modal question of the desktop toolkit: a message and its buttons, one of them the
// default (Return chooses it). Main thread only.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

class ToolkitAlert
{
public:
    explicit ToolkitAlert(const core::string& message) : m_Message(message) {}

    // Buttons are numbered in the order they are added.
    void AddButton(const core::string& title) { m_Buttons.push_back(title); }
    void SetDefaultButton(int index) { m_Default = index; }

    // Shows the question and waits; the chosen button's index, or -1 when the question was
    // closed without one or cannot be shown (no display).
    int RunModal();

private:
    core::string m_Message;
    dynamic_array<core::string> m_Buttons;
    int m_Default = -1;
};
