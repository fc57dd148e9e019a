/*
 * Unloads one scene when its queued turn on the main thread comes, finding it again by the handle
 * taken at construction.
 */
#include "runtime/scenemanager/UnloadSceneOperation.h"

#include "runtime/scenemanager/RuntimeSceneManager.h"

UnloadSceneOperation::UnloadSceneOperation(MemLabelId label, PlenxScene& scene)
    : PreloadManagerOperation(label), m_SceneHandle(scene.GetHandle())
{
}

// Progress reaches 1 even when the handle no longer resolves or names the DontDestroyOnLoad scene,
// so the operation always completes and its waiters move on.
void UnloadSceneOperation::IntegrateMainThread()
{
    RuntimeSceneManager& manager = GetSceneManager();
    if (PlenxScene* scene = manager.GetScene(m_SceneHandle))
        if (scene != &manager.GetDontDestroyOnLoadScene())
        {
            manager.UnloadSceneInternal(scene);
            manager.RemoveAndDeleteScene(scene);
        }
    SetProgress(1.0f);
}
