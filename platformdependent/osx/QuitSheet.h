#pragma once
// The quit question as a modal dialog of the desktop toolkit (GTK 3) over the player
// window: "Do you really want to quit?" with "Quit" (the default button) and "Cancel".
// True for "Quit". Without a toolkit display the answer is "Cancel", so the player keeps
// running. Main thread only.

class ToolkitWindow;

bool PresentQuitSheetDialog(ToolkitWindow& window);
