// A headless player for the engine-start tests: what the shell does in batch mode, from the
// engine's side. Arguments: the application bundle's path, the number of frames to run and
// optionally "cancel-quit", which makes the game refuse the first quit it is asked for.
// Prints the shell's console lines and ends with the shell's exit codes.
#include "runtime/bootstrap/EngineShutdown.h"
#include "runtime/bootstrap/EngineStart.h"
#include "runtime/bootstrap/PlayerState.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/TimeManager.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/PlayerLoop.h"
#include "runtime/transform/Transform.h"
#include "runtime/utilities/Argv.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

#include <cstdlib>
#include <cstring>

namespace
{
int s_Quits = 0;
int s_QuitRefusals = 0;

// What a game's script does to stay alive: it clears the quit request while it is told of
// the quit (the first time only).
void RefuseFirstQuit(void*, int, MessageData&)
{
    if (s_QuitRefusals++ == 0)
        GetInputManager().SetShouldQuit(false);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    SetupArgv(argc, argv);
    LocalFileSystemHandler::SetApplicationPath(argv[1]);
    const int frames = std::atoi(argv[2]);
    const bool cancelQuit = argc > 3 && std::strcmp(argv[3], "cancel-quit") == 0;

    RuntimeInitialize();
    const core::string dataFolder = SelectDataFolder();
    if (dataFolder.empty())
    {
        printf_console("Failed to locate data folder\n");
        return 1;
    }
    if (!PlayerInitEngineNoGraphics(dataFolder, GetApplicationContentsPath()))
    {
        printf_console("Failed to initialize engine\n");
        return 1;
    }
    if (cancelQuit)
        MessageHandler::Get().RegisterMessageCallback(TypeOf<Transform>(), kPlayerQuit, RefuseFirstQuit, nullptr);
    if (!PlayerInitEngineGraphics(true))
    {
        printf_console("Failed to initialize engine graphics\n");
        return 1;
    }
    (void)PlayerLoadFirstScene(false);
    PlayerInitState();
    if (cancelQuit)
    {
        GameObject* go = Object::Produce<GameObject>();
        go->AddComponentInternal(Object::Produce<Transform>());
        go->Activate();
    }

    for (int frame = 0; frame < frames; ++frame)
        PlayerLoop();
    printf_console("Ran %d frames\n", GetTimeManager().GetFrameCount());

    struct playerQuitRegistrator
    {
        static void Forward() { ++s_Quits; }
    };
    (void)GlobalCallbacks::Get().playerQuit.Register(playerQuitRegistrator::Forward);
    if (cancelQuit)
    {
        if (!PlayerCleanup(false))
            printf_console("Quit cancelled\n");
        PlayerLoop();
    }
    if (!PlayerCleanup(cancelQuit))
        return 3;
    printf_console("Quit callbacks: %d\n", s_Quits);
    RuntimeCleanup();
    return 0;
}
