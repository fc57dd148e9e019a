/*
 * Implements the player lifecycle over file-local state: the pause mode, the focus flag, and
 * whether the engine and the graphics device were started. Each start flag is set right after the
 * step it guards has run. PlayerCleanup reads those flags to undo only the steps that ran, so it
 * can follow a partial or failed start.
 */
#include "runtime/misc/EngineLifecycleStandIn.h"

#include "modules/input/HIDInputBackEnd.h"
#include "platformdependent/osx/PlayerPrefs.h"
#include "runtime/baseclasses/EngineStartStandIn.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/file/File.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/file/PathNameUtility.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/PlayerLoop.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/serialize/PersistentManager.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

namespace
{
PlayerPause s_PlayerPause = kPlayerRunning;
bool s_PlayerIsFocused = false;
bool s_EngineStarted = false;
bool s_GraphicsStarted = false;

bool QualifiesAsDataFolder(const core::string& folder)
{
    return IsFileCreated(AppendPathName(folder, core::string("globalgamemanagers"))) ||
           IsFileCreated(AppendPathName(folder, core::string("data.plenx3d")));
}
} // namespace

core::string SelectDataFolder()
{
    static core::string s_DataFolder;
    static bool s_Selected = false;
    // The selection is made once even when no candidate qualifies: later calls return the same
    // empty string without probing the file system again.
    if (s_Selected)
        return s_DataFolder;
    s_Selected = true;
    LocalFileSystemHandler& local = *GetFileSystem().LocalFileSystem();
    const core::string bundle = local.GetApplicationPath();
    // The order is the search priority and the first qualifying folder wins, so a bundle with both
    // Contents/Resources/Data and Contents/Data uses Contents/Resources/Data.
    const core::string candidates[] = {
        AppendPathName(bundle, core::string("Contents/Resources/Data")),
        AppendPathName(bundle, core::string("Contents/Data")),
        AppendPathName(local.GetApplicationFolder(), core::string("Data")),
    };
    for (const core::string& candidate : candidates)
        if (QualifiesAsDataFolder(candidate))
        {
            s_DataFolder = candidate;
            break;
        }
    return s_DataFolder;
}

bool PlayerInitEngineNoGraphics(const core::string& dataFolder, const core::string& contentsPath)
{
    (void)contentsPath;
    // The data folder becomes current first, so the bare file names given to the loaders below are
    // relative to it.
    File::SetCurrentDirectory(dataFolder);
    InitPathNamePersistentManager();
    InitializeEngineNoGraphicsStandIn();
    // Set before the settings check, so a failed start still lets PlayerCleanup shut down the
    // object model that was started.
    s_EngineStarted = true;
    InitPlayerLoopCallbacks();
    if (!IsFileCreated(AppendPathName(dataFolder, core::string("globalgamemanagers"))))
    {
        printf_console("No GlobalGameManagers file was found at %s, quitting player!\n", dataFolder.c_str());
        return false;
    }
    return PlayerLoadSettingsManagersStandIn(core::string("globalgamemanagers")) == 0;
}

bool PlayerInitEngineGraphics(bool batchMode)
{
    (void)batchMode;
    InitializeEngineGraphicsStandIn();
    if (!InitializeGfxDevice())
    {
        printf_console("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return false;
    }
    // Set before the global managers load, so a failure there still has PlayerCleanup destroy the
    // device.
    s_GraphicsStarted = true;
    // The all-ones mask selects every global manager slot whose class this program has.
    const core::string error = PlayerLoadGlobalManagers("globalgamemanagers", "globalgamemanagers.assets", 0xFFFFFFFFu);
    if (!error.empty())
    {
        printf_console("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }
    return true;
}

PreloadManagerOperation* PlayerLoadFirstScene(bool)
{
    return nullptr;
}

void PlayerInitState()
{
    SetPlayerFocus(true);
}

bool PlayerCleanup(bool)
{
    // Pausing comes first, with events off, before any subsystem is torn down.
    SetPlayerPause(kPlayerPausing, false);
    if (s_EngineStarted)
        InputShutdown();
    PlayerPrefs::Sync();
    if (s_EngineStarted)
    {
        // Manager slots are cleared before the objects are unloaded, so the context never points
        // at an unloaded manager.
        for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
            SetManagerPtrInContext(slot, nullptr);
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<Object>(), objects);
        for (Object* object : objects)
            UnloadObject(object);
        CleanupPersistentManager();
    }
    if (s_GraphicsStarted)
        DestroyGfxDevice();
    // Both flags are cleared, so a second call only pauses and syncs the preferences again.
    s_GraphicsStarted = false;
    if (s_EngineStarted)
        CleanupEngineStandIn();
    s_EngineStarted = false;
    return true;
}

void SetPlayerPause(PlayerPause pause, bool)
{
    s_PlayerPause = pause;
}

PlayerPause GetPlayerPause()
{
    return s_PlayerPause;
}

void SetPlayerFocus(bool focused)
{
    s_PlayerIsFocused = focused;
}

bool IsPlayerFocused()
{
    return s_PlayerIsFocused;
}

bool GetPlayerShouldRunInBackground()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->runInBackground;
}
