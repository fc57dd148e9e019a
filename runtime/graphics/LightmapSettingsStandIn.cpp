/*
 * Registers the lightmap-settings and light-probe classes, serializes only the settings' GI scene
 * mapping, and keeps the active settings' mapping in step with scene loads and unloads. After a
 * single or first load, the active mapping is tagged with the new scene's handle. After an
 * additive load, the first lightmap settings found among the loaded managers have their mapping
 * appended to the active one. An unload erases that scene's entry again. Registration must run
 * before anything loads, so that the load hook and the unload callback are in place.
 */
#include "runtime/graphics/LightmapSettingsStandIn.h"

#include "runtime/baseclasses/AwakeFromLoadQueue.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/scenemanager/SceneLoadHooks.h"

PLX_IMPLEMENT_CLASS(LightmapSettings, 157, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LightProbes, 258, kClassNoFlags)

template <class TransferFunction> void LightmapSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Only the scene mapping follows the base-class fields in this record.
    transfer.SetVersion(11);
    transfer.Transfer(m_EnlightenSceneMapping, "m_EnlightenSceneMapping");
}

PLX_IMPLEMENT_SERIALIZE(LightmapSettings)

LightmapSettings* GetLightmapSettingsPtr()
{
    Object* settings = GetManagerPtrFromContext(ManagerContext::kLightmapSettings);
    // Null when the context slot is empty or holds another class, so every caller here checks
    // before use.
    return settings != nullptr && settings->Is<LightmapSettings>() ? static_cast<LightmapSettings*>(settings) : nullptr;
}

void LightmapSettingsPostLoadScene(int sceneHandle, AwakeFromLoadQueue& queue, RuntimeSceneManager::LoadingMode mode)
{
    LightmapSettings* active = GetLightmapSettingsPtr();
    if (active == nullptr)
        return;
    // A single or first load makes the active mapping belong to the new scene by tagging it with
    // that handle; nothing is merged.
    if (mode == RuntimeSceneManager::kLoadSceneSingle || mode == RuntimeSceneManager::kLoadFirstScene)
    {
        active->GetEnlightenSceneMapping().SetSceneHandle(sceneHandle);
        return;
    }
    // Additive loads (mode 5, additive without post-processing, has no caller).
    if (mode != RuntimeSceneManager::kLoadSceneAdditive && static_cast<int>(mode) != 5)
        return;
    // The first lightmap settings among the loaded managers are the scene's.
    LightmapSettings* loaded = nullptr;
    // Only the managers queue is searched and the first match wins, so a second settings object in
    // the same load is ignored.
    for (const AwakeFromLoadQueue::Item& item : queue.GetItemArray(AwakeFromLoadQueue::kManagersQueue))
    {
        Object* object = Object::IDToPointer(item.objectPPtr.GetInstanceID());
        if (object != nullptr && object->Is<LightmapSettings>())
        {
            loaded = static_cast<LightmapSettings*>(object);
            break;
        }
    }
    // There is nothing to merge when the load brought no settings, or when the loaded settings
    // already are the active ones.
    if (loaded == nullptr || loaded == active)
        return;
    EnlightenSceneMapping& mapping = loaded->GetEnlightenSceneMapping();
    // A mapping without systems would add nothing to the active one.
    if (mapping.GetSystems().empty())
        return;
    // A mapping that has no scene ranges is tagged with this scene's handle before it is appended.
    if (mapping.GetSceneRanges().empty())
        mapping.SetSceneHandle(sceneHandle);
    active->GetEnlightenSceneMapping().Append(sceneHandle, mapping);
}

void LightmapSettingsDidUnloadScene(int sceneHandle)
{
    LightmapSettings* active = GetLightmapSettingsPtr();
    if (active == nullptr)
        return;
    EnlightenSceneMapping& mapping = active->GetEnlightenSceneMapping();
    // A negative index means the scene never contributed to the active mapping, and then nothing
    // is erased.
    const int index = mapping.FindSceneIndex(sceneHandle);
    if (index >= 0)
        (void)mapping.Erase(index);
}

bool AreRealtimeLightmapsEnabled()
{
    return false;
}

void RegisterLightmapSettingsStandIn()
{
    SceneLightingHooks& hooks = GetSceneLightingHooks();
    hooks.lightmapSettingsPostLoadScene = LightmapSettingsPostLoadScene;
    hooks.areRealtimeLightmapsEnabled = AreRealtimeLightmapsEnabled;
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    // Checked first, so that registering twice still leaves the callback in the list only once.
    if (!callbacks.didUnloadScene.IsRegistered(LightmapSettingsDidUnloadScene))
        (void)callbacks.didUnloadScene.Register(LightmapSettingsDidUnloadScene);
}

void UnregisterLightmapSettingsStandIn()
{
    GlobalCallbacks::Get().didUnloadScene.Unregister(LightmapSettingsDidUnloadScene);
}
