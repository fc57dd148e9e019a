/*
 * Tears down the game world before a single-mode load: it collects the instance IDs of every
 * non-persistent game object without the don't-save bit, destroys the collected roots, then
 * destroys every collected ID again to catch what the roots did not take with them. Only after
 * that are the scenes emptied without a further round of destruction, the world's destruction
 * announced and the elapsed time printed. The render-job wait and the timing are separate, so the
 * printed time covers only the destruction and the unloading.
 */
#include "runtime/scenemanager/UnloadGameScene.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"
#include "runtime/scenemanager/SceneLoadHooks.h"
#include "runtime/transform/Transform.h"
#include "runtime/utilities/StartupClock.h"

namespace
{
// Bit tested against the object's hide flags; a game object with it set is left out of the
// collection and outlives the unload.
constexpr std::uint32_t kHideFlagDontSave = 4;

bool HasDontSaveFlag(const Object& object)
{
    return (static_cast<std::uint32_t>(object.GetHideFlags()) & kHideFlagDontSave) != 0;
}

// A game object without a Transform counts as no root, so the first pass skips it and only the
// second pass destroys it.
bool IsRootGameObject(GameObject& gameObject)
{
    Transform* transform = gameObject.QueryComponent<Transform>();
    return transform != nullptr && transform->GetParent() == nullptr;
}
} // namespace

void UnloadGameScene()
{
    // The wait runs before the clock is read, so it never adds to the printed UnloadTime; a null
    // hook skips it.
    if (void (*waitForRenderJobs)() = GetSceneLoadHooks().waitForRenderJobs)
        waitForRenderJobs();
    const double start = GetTimeSinceStartup();

    // IDs rather than pointers are kept across both passes, so an object destroyed in the first
    // pass is looked up again instead of being reached through a stale pointer.
    dynamic_array<int> collected(kMemTempAlloc);
    {
        dynamic_array<int> gameObjects(kMemTempAlloc);
        Object::FindInstanceIDsOfType(TypeOf<GameObject>(), gameObjects);
        for (int id : gameObjects)
        {
            Object* object = Object::IDToPointer(id);
            if (object != nullptr && !object->IsPersistent() && !HasDontSaveFlag(*object))
                collected.push_back(id);
        }
    }
    // Roots go first, so each hierarchy is taken down from its top.
    for (int id : collected)
    {
        auto* gameObject = static_cast<GameObject*>(Object::IDToPointer(id));
        if (gameObject != nullptr && IsRootGameObject(*gameObject))
            DestroyObjectHighLevel(gameObject);
    }
    // The second pass covers everything the first did not reach, such as game objects without a
    // Transform.
    for (int id : collected)
        DestroyObjectHighLevel(Object::IDToPointer(id));

    // The game objects are already gone, so the scenes are removed without destroying objects
    // again.
    GetSceneManager().UnloadAllScenesWithoutDestroyingGameObjects();
    GlobalCallbacks::Get().didDestroyWorld.Invoke();

    // The startup clock counts in seconds: for example, 0.0125 s between the reads prints as 12.5
    // ms.
    const double milliseconds = (GetTimeSinceStartup() - start) * 1000.0;
    printf_console("UnloadTime: %f ms\n", milliseconds);
}
