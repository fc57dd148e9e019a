// Every test of the shell runs with the shell's services connected as the player connects
// them when it starts, and with the engine's subsystems connected as the engine start
// connects them: the shell's code meets the engine here as it does in the player.
#include "platformdependent/osx/PlayerMain.h"
#include "runtime/bootstrap/EngineStart.h"

namespace
{
const bool s_Connected = []
{
    InstallShellServices();
    ConnectEngineSubsystems();
    return true;
}();
} // namespace
