#pragma once
// Destroying objects on request of scripts and engine code, and unloading game objects.
//
// DestroyObjectHighLevel is the checked path: it refuses (logging an error, changing
// nothing) inside callbacks that forbid immediate destruction, while the game object
// concerned is being activated or deactivated, a second time, when another component still
// requires the component, and for transforms and asset bundles. A game object hierarchy
// is torn down in a fixed order: deactivated, told it will be destroyed, unlinked from its
// parent with its transform slots released, then destroyed children first through one
// batch, so the main thread only unregisters the objects while the batch-delete thread
// runs their destructors. A game object that is being activated or deactivated during a
// teardown is left alive together with its subtree and becomes a root of its own, so that
// nothing alive keeps a link into the destroyed objects. The walks over a hierarchy keep
// their own stacks, so hierarchies of any depth are safe. Main thread only.

class GameObject;
class Object;
class Transform;

// The checked destruction of any object (null does nothing). forceDestroy skips only the
// check of the components that require a component.
void DestroyObjectHighLevel(Object* object, bool forceDestroy = false);
// True for null or when the object's hide flags do not forbid destruction; otherwise logs
// that destroying it is not allowed and returns false.
bool CheckAllowDestruction(Object* object);
// The hierarchy teardown of the game object and every descendant, without the checks of
// DestroyObjectHighLevel.
void DestroyGameObjectHierarchy(GameObject& root);
// Destroys every child game object of the transform with its hierarchy through one batch,
// then unlinks the transform from its parent (its own slot stays with the caller).
void DestroyTransformComponentAndChildHierarchy(Transform& transform);
// Deletes the components and then the game object under the object-creation lock; their
// file mappings stay, so they can be loaded again.
void UnloadGameObjectAndComponents(GameObject& go);
// The same over the whole hierarchy, children's game objects first. A hierarchy below a
// parent that stays loaded is first unlinked from that parent. Returns true.
bool UnloadGameObjectHierarchy(GameObject& go);
