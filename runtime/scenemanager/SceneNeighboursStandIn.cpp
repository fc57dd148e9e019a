#include "runtime/scenemanager/SceneNeighboursStandIn.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gamecode/DelayedCallManager.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/TimeToNanoseconds.h"
#include "runtime/transform/Transform.h"

void UnloadGameScene()
{
    const std::uint64_t start = GetMonotonicClockTicks();
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<GameObject>(), objects);
    dynamic_array<int> roots(kMemTempAlloc);
    dynamic_array<int> others(kMemTempAlloc);
    for (Object* object : objects)
    {
        if (object->IsPersistent() || (object->GetHideFlags() & kDontSaveInEditor) != 0)
            continue;
        const Transform* transform = static_cast<GameObject*>(object)->QueryComponent<Transform>();
        (transform == nullptr || transform->GetParent() == nullptr ? roots : others).push_back(object->GetInstanceID());
    }
    // By ID: destroying a root destroys its children, which are then gone.
    for (const dynamic_array<int>* list : {&roots, &others})
        for (int id : *list)
            if (Object* object = Object::IDToPointer(id))
                DestroyObjectHighLevel(object, true);
    GetSceneManager().UnloadAllScenesWithoutDestroyingGameObjects();
    GlobalCallbacks::Get().didDestroyWorld.Invoke();
    printf_console("UnloadTime: %f ms\n",
                   static_cast<double>(TimeToNanoseconds(GetMonotonicClockTicks() - start)) * 1e-6);
}

void CleanupAfterLoad()
{
    GlobalCallbacks::Get().cleanupAfterLoad.Invoke();
    ClearRepeatingLogMessageState();
    if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
        delayed->Update(DelayedCallManager::kAfterLoadMode);
}

void LightmapSettingsPostLoadScene(int, AwakeFromLoadQueue&, RuntimeSceneManager::LoadingMode) {}

bool AreRealtimeLightmapsEnabled()
{
    return false;
}
