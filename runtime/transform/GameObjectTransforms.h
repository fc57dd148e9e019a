#pragma once
// The transforms of a game object as the object model needs them: the transform library's
// side of GameObjectTransformHooks (runtime/baseclasses/GameObjectTransformHooks.h), which
// Transform's class initialisation installs. Besides the hooks, the repairs that merge,
// add and replace transforms. Main thread only.

#include "runtime/baseclasses/RTTI.h"

class GameObject;
class Transform;
namespace Plenx
{
class Component;
}

// Installs the hooks (Transform::InitializeClass) and removes them (Transform::CleanupClass).
void InstallGameObjectTransformHooks();
void RemoveGameObjectTransformHooks();

// Merges surplus transforms into one (a rect transform survives a mixed pair, taking the
// plain transform's local values), adds a Transform when there is none and moves the
// survivor to index 0. True when exactly one transform was found. A persistent game
// object with several transforms is left as it is.
bool EnsureUniqueTransform(GameObject& gameObject);
// Moves the source's parent link, children and scene-root registration to the destination,
// and with copyLocalValues its local position, rotation and scale. The source is left
// alone in a hierarchy of its own, ready to be destroyed.
void MergeTransformComponents(Transform& source, Transform& destination, bool copyLocalValues);
// A new component of the transform class added to the game object, reset and awakened as
// created from code; null when the class cannot be produced.
Plenx::Component* AddTransformComponentUnchecked(GameObject& gameObject, const Plenx::Type* type);
