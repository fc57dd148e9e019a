#pragma once
// What a game object needs of its transform, whose class lives above the object model
// (runtime/transform): the walk through the hierarchy that activation and the active state
// follow, the repair of a damaged component array and the replacement of the transform.
// The transform library installs the functions when Transform's class is initialised and
// removes them at its clean-up; main thread. Without them a game object has no parent and
// no children, its transforms are left as they are and a replacement is simply added.

#include <cstdint>

class GameObject;
namespace Plenx
{
class Component;
}

struct GameObjectTransformHooks
{
    // Whether the component is a transform.
    bool (*isTransform)(const Plenx::Component& component);
    // The game object of the parent of the game object's transform; null without a
    // transform or at a root.
    GameObject* (*getParentGameObject)(const GameObject& gameObject);
    // The children of the game object's transform (0 without a transform) and the game
    // object of one of them (may be null).
    int (*getChildCount)(const GameObject& gameObject);
    GameObject* (*getChildGameObject)(const GameObject& gameObject, int index);
    // The transform part of the consistency repair: surplus transforms merged, a missing
    // one added, the survivor first, each repair logged.
    void (*repairTransforms)(GameObject& gameObject);
    // GameObject::EnsureUniqueTransform.
    bool (*ensureUniqueTransform)(GameObject& gameObject);
    // Gives the replacement the place of the old transform in space and in the hierarchy
    // (parent, children, scene-root registration, pose, hierarchy blocks), before the game
    // object swaps the two in its array.
    void (*takeOverTransformPlace)(Plenx::Component& oldTransform, Plenx::Component& replacement);
};

// Null removes the hooks; the record must outlive its installation.
void SetGameObjectTransformHooks(const GameObjectTransformHooks* hooks);
const GameObjectTransformHooks* GetGameObjectTransformHooks();
