#pragma once
// Small queries over game objects and their hierarchies: game objects by tag, components
// across a hierarchy and up its ancestors, names of objects for log messages, a script's
// tag text as a tag number, and a message to every active game object. Free functions with
// no state of their own; main thread only. The hierarchy walks keep their own stacks, so a
// deep hierarchy cannot exhaust the call stack.

#include "runtime/baseclasses/MessageData.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"

#include <cstdint>
#include <vector>

class GameObject;
class MessageIdentifier;
class MonoScript;
class Transform;
namespace Plenx
{
class Component;
}

// ---- Tags and broadcast --------------------------------------------------------------------

// The first active game object with the tag, in the order of the tagged list; tag 0
// ("Untagged") is never found.
GameObject* FindGameObjectWithTag(unsigned tag);
// Appends every active game object with the tag, in list order.
void FindGameObjectsWithTag(unsigned tag, dynamic_array<GameObject*>& out);
// To every game object that is alive and active when its turn comes; game objects made
// during the broadcast are not reached.
void SendMessageToEveryone(const MessageIdentifier& message, MessageData data);
// The tag number of a script's tag text; a null, empty or unknown text raises a managed
// exception.
std::uint32_t ExtractTagThrowing(ICallString& tag);
// The same checks, each failure logged as an error with the context's instance ID;
// returns 0xFFFFFFFF then.
std::uint32_t ExtractTagErroringObject(ICallString& tag, Object* context);

// ---- Components in a hierarchy ---------------------------------------------------------------

// Depth first, parent before children: the components deriving from the type of every
// game object that is active (or of every one, with includeInactive).
void GetComponentsInChildren(const GameObject& go, bool includeInactive, const Plenx::Type* type,
                             dynamic_array<Plenx::Component*>& out);
// The same walk without the activity test; kExactType matches the type exactly.
template <bool kExactType>
void GetComponentsInChildrenImpl(const GameObject& go, const Plenx::Type* type, dynamic_array<Plenx::Component*>& out);
// The first component of the type; for the script behaviour type, the first whose managed
// object's class is the script's class or derives from it.
Plenx::Component* GetComponentWithScript(GameObject& go, const Plenx::Type* type, MonoScript* script);
// The first component of the type on the game object or on the nearest ancestor that has one.
Plenx::Component* FindAncestorComponentImpl(GameObject& go, const Plenx::Type* type);
Plenx::Component* FindAncestorComponentExactTypeImpl(GameObject& go, const Plenx::Type* type);
// The game object, its components and its children's hierarchies, leaving out every object
// whose hide flags share a bit with the mask (and, for a game object, all below it).
void CollectObjectHierarchyWithHideFlagFilter(GameObject& go, HideFlags mask, std::vector<Object*>& out);
// The transform of a component's game object or of a game object; null otherwise.
Transform* GetTransformFromComponentOrGameObject(Object* object);

// ---- Names for messages ------------------------------------------------------------------------

// The names from the root down to the game object (a component's), joined by "/"; empty
// for other objects and for a game object without a transform.
core::string GetSceneHierarchyPath(const Object* object);
// "Scene hierarchy path \"<path>\"", or empty when there is no path.
core::string GetSceneHierarchyPathDescriptive(const Object* object);
// "null", or the object's name and its type text in parentheses.
core::string PlenxObjectToString(Object* object);
