/*
 * Finds the main camera by scanning the game objects with the main camera tag and returning the
 * first one whose Camera component exists and is enabled; it returns null when none qualifies.
 */
#include "runtime/camera/MainCamera.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/camera/Camera.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/gamecode/GameObjectQueries.h"

namespace
{
const unsigned kMainCameraTag = 5;
} // namespace

Camera* FindMainCamera()
{
    dynamic_array<GameObject*> candidates(kMemTempAlloc);
    FindGameObjectsWithTag(kMainCameraTag, candidates);
    for (GameObject* go : candidates)
    {
        Camera* camera = go->QueryComponent<Camera>();
        if (camera != nullptr && camera->GetEnabled())
            return camera;
    }
    return nullptr;
}
