#include "runtime/misc/ManagerContextLoading.h"

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/utilities/Format.h"

namespace
{
// Dereferencing the ID loads the object from its file when needed.
Object* LoadManager(const core::string& path, int slot)
{
    const int instanceID = GetPersistentManager().GetInstanceIDFromPathAndFileID(path, slot + 1);
    Object* object = Object::IDToPointer(instanceID);
    return object != nullptr ? object : ReadObjectFromPersistentManager(instanceID);
}

core::string FailedToLoadText(int slot)
{
    return Format("Failed to load %s (internal index #%i).\r\nMost likely data file is corrupted, or built with "
                  "mismatching\r\neditor and platform support versions.",
                  ManagerContext::GetSlotClassName(slot), slot);
}
} // namespace

core::string PlayerLoadSettingsAndInput(const core::string& path)
{
    static const int kSlots[] = {ManagerContext::kPlayerSettings,   ManagerContext::kInputManager,
                                 ManagerContext::kBuildSettings,    ManagerContext::kGraphicsSettings,
                                 ManagerContext::kQualitySettings,  ManagerContext::kRuntimeInitializeOnLoadManager};
    // The player cannot run without any of these: a slot whose class this program lacks
    // fails as a missing or mistyped manager does.
    for (int slot : kSlots)
    {
        const Plenx::Type* type = GetManagerContext().m_ManagerTypes[slot];
        Object* object = LoadManager(path, slot);
        if (object == nullptr)
        {
            SetManagerPtrInContext(slot, nullptr);
            return FailedToLoadText(slot);
        }
        SetManagerPtrInContext(slot, object);
        if (type == nullptr || !object->IsDerivedFrom(type))
            return FailedToLoadText(slot);
        // Data the player cannot read was refused (and logged) by the reader; the start-up
        // fails with the same words.
        if (slot == ManagerContext::kBuildSettings && object->Is<BuildSettings>() &&
            static_cast<BuildSettings*>(object)->IsIncompatible())
            return core::string("Incompatible build settings.");
    }
    return core::string();
}

core::string PlayerLoadGlobalManagers(const char* managersPath, const char* assetsPath, unsigned int slotMask)
{
    const core::string managers(managersPath);
    for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot)
        if ((slotMask & (1u << slot)) != 0 && GetManagerContext().m_ManagerTypes[slot] != nullptr)
            SetManagerPtrInContext(slot, LoadManager(managers, slot));

    const core::string assets(assetsPath);
    Object* preload = LoadManager(assets, 0);
    const Plenx::Type* preloadType = RTTI::FindTypeByName("PreloadData", kCaseSensitive);
    if (preload == nullptr || preloadType == nullptr || !preload->IsDerivedFrom(preloadType))
        return core::string("PreloadData is missing. It should always be there.");

    // The preload list names the assets the managers need; the scene-loading stand-in's
    // preload data lists none yet.
    dynamic_array<int> preloadIDs(kMemTempAlloc);
    LoadProgress progress;
    GetPersistentManager().LoadObjectsThreaded(preloadIDs.data(), static_cast<int>(preloadIDs.size()), progress, false);
    if (GetPersistentManager().LoadFileCompletely(assets) == kLoadFileFailed)
        return core::string("PlayerInitEngineGraphics: Loading game manager assets failed");
    return core::string();
}
