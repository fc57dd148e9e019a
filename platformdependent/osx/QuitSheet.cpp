/*
 * Runs a modal quit alert and returns true only when button index 1, Quit, is chosen.
 */
#include "platformdependent/osx/QuitSheet.h"

#include "platform/appkit/ToolkitAlert.h"

bool PresentQuitSheetDialog(ToolkitWindow&)
{
    ToolkitAlert alert(core::string("Do you really want to quit?"));
    alert.AddButton(core::string("Cancel"));
    alert.AddButton(core::string("Quit"));
    alert.SetDefaultButton(1);
    return alert.RunModal() == 1;
}
