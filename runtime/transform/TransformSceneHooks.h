#pragma once
// How the transform hierarchy reaches the scenes (runtime/scenemanager), which sit above
// it: a transform that becomes a root joins the root list of a scene, the one being
// integrated by a load or else the active one. The scenes' library installs the hooks
// wherever its code is linked into the program (a static installer beside the scenes' root
// lists); main thread. Without them no scene exists and a root joins none.

class PlenxScene;
class Transform;

struct TransformSceneHooks
{
    // The scene a load is integrating, or null.
    PlenxScene* (*getIntegratingScene)();
    // The active scene (the integrating one while none is active), or null.
    PlenxScene* (*getActiveScene)();
    // Appends the transform to the scene's roots unless it is listed already, records the
    // scene in it and tells its game object's root-moved callbacks.
    void (*addRootToScene)(PlenxScene& scene, Transform& transform);
};

// Null removes the hooks; the record must outlive its installation.
void SetTransformSceneHooks(const TransformSceneHooks* hooks);
