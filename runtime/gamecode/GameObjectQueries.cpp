/*
 * Answers lookups on game objects. It finds game objects by tag, broadcasts a message to active
 * game objects and turns tag text into tag numbers, either raising script exceptions or logging
 * errors. It also gathers components across a hierarchy, finds a component by its script class,
 * searches up through parents and builds hierarchy paths for messages. Every downward search goes
 * through WalkHierarchy, a depth-first walk with its own stack whose visitor decides whether to
 * enter a game object's children. Objects that may be either components or game objects are first
 * mapped to a game object by GameObjectOf.
 */
#include "runtime/gamecode/GameObjectQueries.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/GameObjectManager.h"
#include "runtime/baseclasses/TagManager.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/gamecode/ScriptBehaviourHooks.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/transform/Transform.h"
#include "runtime/utilities/Format.h"

namespace
{
// The script behaviour's class, which the scripting library registers.
const TypeByName s_MonoBehaviourType("MonoBehaviour");

// Returns the object itself when it is a game object, or the owner of a component; null for null
// or for any other kind of object.
GameObject* GameObjectOf(const Object* object)
{
    if (object == nullptr)
        return nullptr;
    if (object->IsDerivedFrom(TypeOf<GameObject>()))
        return const_cast<GameObject*>(static_cast<const GameObject*>(object));
    if (object->IsDerivedFrom(TypeOf<Plenx::Component>()))
        return static_cast<const Plenx::Component*>(object)->GetGameObjectPtr();
    return nullptr;
}

// Visits the game object and its descendants depth first, parent before children, children
// in child order. The visitor returns whether to go into the game object's children.
template <typename Visitor> void WalkHierarchy(const GameObject& root, Visitor&& visit)
{
    // The walk uses a heap stack, so the depth of the hierarchy never grows the call stack.
    dynamic_array<const GameObject*> stack(kMemTempAlloc);
    stack.push_back(&root);
    while (!stack.empty())
    {
        const GameObject* go = stack.back();
        stack.pop_back();
        if (!visit(*go))
            continue;
        const Transform* transform = go->QueryTransform();
        if (transform == nullptr)
            continue;
        // Children are pushed last first so that child 0 is popped next. With children A, B and C,
        // the pushes are C, B, A, so A and its whole subtree are visited before B.
        for (int i = transform->GetChildrenCount(); i-- > 0;)
            if (const GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                stack.push_back(child);
    }
}

// An exact match compares the runtime type index; otherwise any derived type counts. The type must
// not be null, since it is dereferenced.
void AppendComponents(const GameObject& go, const Plenx::Type* type, bool exact, dynamic_array<Plenx::Component*>& out)
{
    const std::uint32_t index = type->GetRuntimeTypeIndex();
    for (const GameObject::ComponentPair& pair : go.GetComponentContainer())
        if (exact ? pair.typeIndex == index : RTTI::IsDerivedFromIndex(pair.typeIndex, type))
            out.push_back(pair.component);
}

// The search starts at the game object's own transform, so its own components are checked before
// any ancestor's. A game object without a transform yields null.
template <bool kExactType> Plenx::Component* FindAncestorComponent(GameObject& go, const Plenx::Type* type)
{
    Transform* transform = go.QueryTransform();
    // Bounded by the transforms' own depth.
    while (transform != nullptr)
    {
        if (GameObject* owner = transform->GetGameObjectPtr())
        {
            Plenx::Component* found =
                kExactType ? owner->QueryComponentByExactType(type) : owner->QueryComponentByType(type);
            if (found != nullptr)
                return found;
        }
        transform = transform->GetParent();
    }
    return nullptr;
}

// The tag number of the text, or the message of why there is none.
bool TagFromString(ICallString& tag, std::uint32_t& result, core::string& message)
{
    // A null string and a string with zero UTF-16 code units are both rejected before any
    // conversion.
    if (tag.IsNull() || scripting_icall_string_utf16_code_units(tag) == 0)
    {
        message = "Tag: tag name is null or empty.";
        return false;
    }
    const core::string text = tag.ToUTF8();
    result = GetTagManager().StringToTag(text);
    if (result == TagManager::kUnknown)
    {
        message = Format("Tag: %s is not defined.", text.c_str());
        return false;
    }
    return true;
}
} // namespace

// ---- Tags and broadcast --------------------------------------------------------------------

GameObject* FindGameObjectWithTag(unsigned tag)
{
    // Tag 0 returns null without searching; FindGameObjectsWithTag makes no such check.
    GameObjectManager* manager = GetGameObjectManagerPtr();
    if (manager == nullptr || tag == 0)
        return nullptr;
    // Returns the first match in the order of the manager's tagged list.
    for (ListNode<GameObject>& node : manager->m_TaggedList)
        if (node.GetData()->GetTag() == tag)
            return node.GetData();
    return nullptr;
}

void FindGameObjectsWithTag(unsigned tag, dynamic_array<GameObject*>& out)
{
    GameObjectManager* manager = GetGameObjectManagerPtr();
    if (manager == nullptr)
        return;
    for (ListNode<GameObject>& node : manager->m_TaggedList)
        if (node.GetData()->GetTag() == tag)
            out.push_back(node.GetData());
}

void SendMessageToEveryone(const MessageIdentifier& message, MessageData data)
{
    // The IDs are gathered before any message is sent, so game objects created during the
    // broadcast are not reached.
    dynamic_array<int> ids(kMemTempAlloc);
    Object::FindInstanceIDsOfType(TypeOf<GameObject>(), ids);
    for (int id : ids)
    {
        // Looked up again: an earlier recipient may have destroyed it.
        Object* object = Object::IDToPointer(id);
        if (object == nullptr || !object->IsDerivedFrom(TypeOf<GameObject>()))
            continue;
        GameObject* go = static_cast<GameObject*>(object);
        // Inactive game objects are skipped.
        if (go->IsActive())
            go->SendMessageAny(message, data);
    }
}

std::uint32_t ExtractTagThrowing(ICallString& tag)
{
    // Applies the same checks as TagFromString, but raises a script exception instead of logging.
    if (tag.IsNull() || scripting_icall_string_utf16_code_units(tag) == 0)
        Scripting::RaiseArgumentException("Tag: tag name is null or empty.");
    const core::string text = tag.ToUTF8();
    const std::uint32_t result = GetTagManager().StringToTag(text);
    if (result == TagManager::kUnknown)
        Scripting::RaiseMonoException("Tag: %s is not defined.", text.c_str());
    return result;
}

std::uint32_t ExtractTagErroringObject(ICallString& tag, Object* context)
{
    std::uint32_t result = 0;
    core::string message(kMemString);
    if (TagFromString(tag, result, message))
        return result;
    DebugStringToFile(message.c_str(), 0, __FILE__, __LINE__, kLogFlagError,
                      context != nullptr ? context->GetInstanceID() : 0);
    // On failure, logs against the context's instance ID (0 when there is no context) and returns
    // 0xFFFFFFFF instead of a tag.
    return 0xFFFFFFFFu;
}

// ---- Components in a hierarchy ---------------------------------------------------------------

void GetComponentsInChildren(const GameObject& go, bool includeInactive, const Plenx::Type* type,
                             dynamic_array<Plenx::Component*>& out)
{
    // The visitor always returns true, so the children of a game object that fails the activity
    // test are still visited; only that game object's own components are left out.
    WalkHierarchy(go, [&](const GameObject& visited) {
        if (includeInactive || visited.IsActive())
            AppendComponents(visited, type, false, out);
        return true;
    });
}

// Applies no activity filter; kExactType picks an exact index match over a derived match. Both
// forms are instantiated explicitly below.
template <bool kExactType>
void GetComponentsInChildrenImpl(const GameObject& go, const Plenx::Type* type, dynamic_array<Plenx::Component*>& out)
{
    WalkHierarchy(go, [&](const GameObject& visited) {
        AppendComponents(visited, type, kExactType, out);
        return true;
    });
}
template void GetComponentsInChildrenImpl<false>(const GameObject&, const Plenx::Type*,
                                                 dynamic_array<Plenx::Component*>&);
template void GetComponentsInChildrenImpl<true>(const GameObject&, const Plenx::Type*,
                                                dynamic_array<Plenx::Component*>&);

// Any type other than the registered MonoBehaviour goes to a plain query. For MonoBehaviour, a
// null script, missing hooks or an unresolved class all give null.
Plenx::Component* GetComponentWithScript(GameObject& go, const Plenx::Type* type, MonoScript* script)
{
    const Plenx::Type* behaviourType = s_MonoBehaviourType.Get();
    if (behaviourType == nullptr || type != behaviourType)
        return go.QueryComponentByType(type);
    const ScriptBehaviourHooks* hooks = GetScriptBehaviourHooks();
    ScriptingClassPtr klass = script != nullptr && hooks != nullptr ? hooks->getScriptClass(*script) : nullptr;
    if (klass == nullptr)
        return nullptr;
    for (const GameObject::ComponentPair& pair : go.GetComponentContainer())
    {
        if (pair.component == nullptr || !RTTI::IsDerivedFromIndex(pair.typeIndex, behaviourType))
            continue;
        const ScriptingGCHandle& handle = pair.component->GetScriptingHandle();
        // The wrapper comes from the handle's direct target, or else from resolving the backend
        // handle. The subclass test also matches scripts derived from the requested class.
        ScriptingObjectPtr wrapper =
            handle.GetDirectTarget() != nullptr ? handle.GetDirectTarget()
                                                : ScriptingGCHandle::ResolveBackendNativeGCHandle(handle.GetHandle());
        if (wrapper != nullptr && scripting_class_is_subclass_of(scripting_object_get_class(wrapper), klass))
            return pair.component;
    }
    return nullptr;
}

Plenx::Component* FindAncestorComponentImpl(GameObject& go, const Plenx::Type* type)
{
    return FindAncestorComponent<false>(go, type);
}

Plenx::Component* FindAncestorComponentExactTypeImpl(GameObject& go, const Plenx::Type* type)
{
    return FindAncestorComponent<true>(go, type);
}

// The root is tested only against its own hide flags. A child failing on its transform or its game
// object is left out together with its subtree, while components are filtered one by one. Each
// game object is written before its passing components, parents before children.
void CollectObjectHierarchyWithHideFlagFilter(GameObject& go, HideFlags mask, std::vector<Object*>& out)
{
    if ((go.GetHideFlags() & mask) != 0)
        return;
    WalkHierarchy(go, [&](const GameObject& visitedConst) {
        GameObject& visited = const_cast<GameObject&>(visitedConst);
        // A child is entered only when its transform passes the filter; the root was tested above.
        if (&visited != &go)
        {
            const Transform* transform = visited.QueryTransform();
            if (transform != nullptr && (transform->GetHideFlags() & mask) != 0)
                return false;
            if ((visited.GetHideFlags() & mask) != 0)
                return false;
        }
        out.push_back(&visited);
        for (const GameObject::ComponentPair& pair : visited.GetComponentContainer())
            if (pair.component != nullptr && (pair.component->GetHideFlags() & mask) == 0)
                out.push_back(pair.component);
        return true;
    });
}

Transform* GetTransformFromComponentOrGameObject(Object* object)
{
    GameObject* go = GameObjectOf(object);
    return go != nullptr ? go->QueryTransform() : nullptr;
}

// ---- Names for messages ------------------------------------------------------------------------

core::string GetSceneHierarchyPath(const Object* object)
{
    core::string path(kMemString);
    const GameObject* go = GameObjectOf(object);
    const Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
    if (transform == nullptr)
        return path;
    dynamic_array<const char*> names(kMemTempAlloc);
    // Names are collected from the leaf up to the root and then appended in reverse. For Hand
    // under Arm under Root, this gives "Root/Arm/Hand"; a transform without a game object gives an
    // empty segment.
    for (const Transform* t = transform; t != nullptr; t = t->GetParent())
        names.push_back(t->GetGameObjectPtr() != nullptr ? t->GetGameObjectPtr()->GetName() : "");
    for (std::size_t i = names.size(); i-- > 0;)
    {
        path += names[i];
        if (i > 0)
            path += "/";
    }
    return path;
}

core::string GetSceneHierarchyPathDescriptive(const Object* object)
{
    const core::string path = GetSceneHierarchyPath(object);
    // With no transform the path is empty and is returned without the prefix.
    if (path.empty())
        return path;
    return Format("Scene hierarchy path \"%s\"", path.c_str());
}

core::string PlenxObjectToString(Object* object)
{
    if (object == nullptr)
        return core::string("null", kMemString);
    // This is an exact type comparison, so only objects whose type is MonoBehaviour itself show
    // the script's full class name. Any other object shows its engine type after "PlenxEngine.".
    if (object->GetType() == s_MonoBehaviourType.Get())
    {
        const ScriptBehaviourHooks* hooks = GetScriptBehaviourHooks();
        const core::string className = hooks != nullptr
                                           ? hooks->getScriptFullClassName(*static_cast<Plenx::Component*>(object))
                                           : core::string(kMemString);
        return Format("%s (%s)", object->GetName(), className.c_str());
    }
    return Format("%s (PlenxEngine.%s)", object->GetName(), object->GetType()->GetName());
}
