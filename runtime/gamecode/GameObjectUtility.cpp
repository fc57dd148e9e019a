/*
 * Checks whether components can be added to, replaced on or removed from a game object, and adds
 * them together with every component they require. AddComponent first runs
 * CollectComponentsWithoutAdding, which validates the requested type and recursively gathers its
 * native and script requirements into an add list, with each requirement ahead of the type that
 * needs it. Each entry is then built by AddComponentUnchecked, which produces, attaches, binds a
 * script, resets, announces and awakes it. Script facts come through GetScriptBehaviourHooks; when
 * that returns null, no class is bound and no script is found. CanReplaceComponent walks the other
 * components' native and script requirements to find anything that would be left unmet.
 */
#include "runtime/gamecode/GameObjectUtility.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/gamecode/ComponentRequirements.h"
#include "runtime/gamecode/ScriptBehaviourHooks.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/transform/Transform.h"
#include "runtime/utilities/Format.h"

#include <cstring>
#include <strings.h>

namespace
{
// One component to add: a native type, with the script class of a script behaviour.
struct AddComponentData
{
    // The native type to produce; for a script entry this is the script behaviour type.
    const Plenx::Type* type;
    // Null for a native component; for a script behaviour, the class that AddComponentUnchecked
    // binds to it.
    ScriptingClassPtr scriptClass;
};
typedef dynamic_array<AddComponentData> AddComponentList;

const char kEnginePrefix[] = "PlenxEngine.";
// sizeof counts the terminating null, so this is the 12 visible characters of "PlenxEngine.".
constexpr std::size_t kEnginePrefixLength = sizeof(kEnginePrefix) - 1;

// The error out-parameter is optional: WillAddComponentChangeTransform passes null because it
// needs only the yes or no answer.
void SetError(core::string* error, const core::string& message)
{
    if (error != nullptr)
        *error = message;
}

// Tests the type index stored in a container pair, so the component object itself is never
// touched.
bool Derives(std::uint32_t typeIndex, const Plenx::Type* base)
{
    return RTTI::IsDerivedFromIndex(typeIndex, base);
}

// The script behaviour's class, which the scripting library registers.
const TypeByName s_MonoBehaviourType("MonoBehaviour");

// An exact match, unlike IsDerivedFromTypeByName elsewhere. The null test keeps a null type from
// matching when the script behaviour type is not registered and Get returns null.
bool IsMonoBehaviourType(const Plenx::Type* type)
{
    return type != nullptr && type == s_MonoBehaviourType.Get();
}

// What the script services answer; without them nothing is bound and no script is known.
ScriptingClassPtr BehaviourClass(const Plenx::Component& behaviour)
{
    const ScriptBehaviourHooks* hooks = GetScriptBehaviourHooks();
    return hooks != nullptr ? hooks->getClass(behaviour) : nullptr;
}

ScriptingClassPtr ScriptClass(const MonoScript& script)
{
    const ScriptBehaviourHooks* hooks = GetScriptBehaviourHooks();
    return hooks != nullptr ? hooks->getScriptClass(script) : nullptr;
}

MonoScript* FindRuntimeScript(ScriptingClassPtr klass)
{
    const ScriptBehaviourHooks* hooks = GetScriptBehaviourHooks();
    return hooks != nullptr ? hooks->findRuntimeScript(klass) : nullptr;
}

// The managed class of a component: a script behaviour's script class, else the class
// that stands for its native type.
ScriptingClassPtr ClassOfComponent(const Plenx::Component& component)
{
    // Script behaviours include types derived from the registered script behaviour type, and their
    // class comes from the bound script rather than the native type.
    if (IsDerivedFromTypeByName(component.GetType(), s_MonoBehaviourType))
        return BehaviourClass(component);
    return GetManagedClassForNativeType(component.GetType());
}

ScriptingClassPtr ClassOfEntry(const AddComponentData& entry)
{
    // A pending script entry carries its class; a native entry, or a script entry whose class is
    // null, falls back to the class for its native type.
    return entry.scriptClass != nullptr ? entry.scriptClass : GetManagedClassForNativeType(entry.type);
}

// Counts pending entries as well as existing components, so a requirement already scheduled in
// this collection is not scheduled twice. This also ends requirement cycles: if A requires B and B
// requires A, A is in the visited list before its requirements are walked, so B finds A met.
bool HasDerivedComponentOrPending(const GameObject& go, const AddComponentList& visited, const Plenx::Type* type)
{
    if (CountDerivedComponents(go, type) > 0)
        return true;
    for (const AddComponentData& entry : visited)
        if (entry.type->IsDerivedFrom(type))
            return true;
    return false;
}

// Whether the script class's requirement c is met by a pending entry or an existing
// component.
bool IsScriptRequirementMet(const GameObject& go, const AddComponentList& visited, ScriptingClassPtr c)
{
    // Pending entries are checked first; existing slots holding a null component are skipped.
    for (const AddComponentData& entry : visited)
        if (scripting_class_is_subclass_of(ClassOfEntry(entry), c))
            return true;
    for (const GameObject::ComponentPair& pair : go.GetComponentContainer())
        if (pair.component != nullptr && scripting_class_is_subclass_of(ClassOfComponent(*pair.component), c))
            return true;
    return false;
}

// The bare namespace is compared without regard to case, but the dotted prefix is compared with
// it: "plenxengine" and "PlenxEngine.UI" match, "plenxengine.UI" does not.
bool IsEngineNamespace(const char* nameSpace)
{
    return strcasecmp(nameSpace, "PlenxEngine") == 0 ||
           std::strncmp(nameSpace, kEnginePrefix, kEnginePrefixLength) == 0;
}

// Depth-first collection. visitedList gets each accepted type before its requirements are walked,
// so recursion and conflict checks see it; addList gets it only after them, so the list is in add
// order with the requested type last. The first failing check sets the error and returns false,
// and addList may then hold a partial set, which callers discard. Checks run in a fixed order, so
// only the first failure's message is reported.
bool CollectComponentsWithoutAdding(GameObject& go, const Plenx::Type* type, ScriptingClassPtr klass,
                                    AddComponentList& addList, AddComponentList& visitedList, core::string* error)
{
    if (go.GetActivationPhase() == GameObject::kDestroyingGameObject)
    {
        SetError(error, "Can't add component to object that is being destroyed.");
        return false;
    }
    if (!type->IsDerivedFrom(TypeOf<Plenx::Component>()))
    {
        SetError(error, Format("Can't add component because '%s' is not derived from Component.", type->GetName()));
        return false;
    }
    // A conflict with a component already on the game object.
    if (Plenx::Component* existing = FindConflictingComponent(go, type))
    {
        SetError(error, Format("Can't add component '%s' to %s because it conflicts with the existing '%s' derived "
                               "component!",
                               type->GetName(), go.GetName(), existing->GetType()->GetName()));
        return false;
    }
    {
        // A conflict with a type already scheduled in this collection, for example a requirement
        // of an earlier entry that cannot coexist with this type.
        const ComponentTypeSet& conflicts = FindConflictingComponents(type);
        for (const AddComponentData& entry : visitedList)
            for (const Plenx::Type* conflict : conflicts)
                if (entry.type->IsDerivedFrom(conflict))
                {
                    SetError(error, Format("Can't add component '%s' to %s because it conflicts with the '%s' derived "
                                           "component!",
                                           type->GetName(), go.GetName(), conflict->GetName()));
                    return false;
                }
    }
    // Fails when a component derived from the type is already present and the type does not allow
    // multiple inclusion.
    if (!CanAddComponent(go, type))
    {
        SetError(error, Format("Can't add component '%s' to %s because such a component is already added to the "
                               "game object!",
                               type->GetName(), go.GetName()));
        return false;
    }
    // A persistent game object marked not editable cannot be changed here.
    if (go.IsPersistent() && (go.GetHideFlags() & kNotEditable) != 0)
    {
        SetError(error, Format("Can't add component '%s' to %s because the game object is a generated prefab and can "
                               "only be modified through an AssetPostprocessor.",
                               type->GetName(), go.GetName()));
        return false;
    }
    if (type->IsAbstract())
    {
        SetError(error, Format("Cannot add component of type '%s' because it is abstract. Add component of type that "
                               "is derived from '%s' instead.",
                               type->GetName(), type->GetName()));
        return false;
    }

    // Marked visited before the requirements are walked, so a requirement that needs this type
    // back finds it pending.
    visitedList.push_back(AddComponentData{type, klass});

    {
        // A copy: collecting the requirements queries further types, which may move the sets.
        dynamic_array<const Plenx::Type*> required(kMemTempAlloc);
        for (const Plenx::Type* r : FindRequiredComponentsForComponent(type))
            required.push_back(r);
        for (const Plenx::Type* r : required)
        {
            // Met by an existing component or a pending entry, which may be of a derived type.
            if (HasDerivedComponentOrPending(go, visitedList, r))
                continue;
            // An abstract requirement fails with a list of concrete candidates instead of
            // recursing. A native requirement is collected with no script class.
            if (!CheckForAbstractClass(go, r, error) ||
                !CollectComponentsWithoutAdding(go, r, nullptr, addList, visitedList, error))
                return false;
        }
    }

    // Only the exact script behaviour type carries script requirements here.
    if (IsMonoBehaviourType(type))
    {
        MonoScript* script = FindRuntimeScript(klass);
        // Without a runtime script for the class, validation is skipped and the class is still
        // added.
        if (script != nullptr && !ValidateScriptComponent(script, error))
            return false;

        ScriptingClassPtr parent = nullptr;
        ScriptingClassPtr existing = nullptr;
        if (!CanAddScript(go, klass, &parent, &existing))
        {
            // When the component already present is the disallowing class itself, the short
            // message suffices. When it is another subclass of that class, the message also names
            // the class that allows only one. For example, adding Derived while Other is present,
            // both deriving from a disallowing Base, names all three.
            if (existing == parent)
                SetError(error, Format("Can't add '%s' to %s because a '%s' is already added to the game object!",
                                       scripting_class_get_name(klass), go.GetName(),
                                       scripting_class_get_name(existing)));
            else
                SetError(error, Format("Can't add '%s' to %s because a '%s' is already added to the game object!\nA "
                                       "GameObject can only contain one '%s' component.",
                                       scripting_class_get_name(klass), go.GetName(),
                                       scripting_class_get_name(existing), scripting_class_get_name(parent)));
            return false;
        }

        ScriptingArrayPtr required = RequiredComponentsOf(klass);
        for (int i = 0, n = scripting_array_length_safe(required); i < n; ++i)
        {
            ScriptingSystemTypeObjectPtr element = scripting_array_element(required, i);
            // Null elements of the managed requirement array are skipped.
            if (element == nullptr)
                continue;
            ScriptingClassPtr c = scripting_class_from_systemtypeinstance(element);
            if (IsScriptRequirementMet(go, visitedList, c))
                continue;
            const Plenx::Type* requiredType = nullptr;
            ScriptingClassPtr requiredClass = nullptr;
            // A required class in the engine namespace is looked up as a native type by its bare
            // name.
            const Plenx::Type* native = IsEngineNamespace(scripting_class_get_namespace(c))
                                            ? RTTI::FindTypeByName(scripting_class_get_name(c))
                                            : nullptr;
            if (native != nullptr && native->IsDerivedFrom(TypeOf<Plenx::Component>()))
                requiredType = native;
            else
            {
                // Otherwise the requirement must be a script known at runtime; a class that is
                // neither is skipped and does not fail the add.
                MonoScript* requiredScript = FindRuntimeScript(c);
                if (requiredScript == nullptr)
                    continue;
                // A required script is collected as a script behaviour bound to that script's
                // class.
                requiredType = s_MonoBehaviourType.Get();
                requiredClass = ScriptClass(*requiredScript);
            }
            if (!CheckForAbstractClass(go, requiredType, error) ||
                !CollectComponentsWithoutAdding(go, requiredType, requiredClass, addList, visitedList, error))
                return false;
        }
    }

    // Pushed after all requirements, so the requested type is the last entry.
    addList.push_back(AddComponentData{type, klass});
    return true;
}

// Produces the object on the main thread. On failure, the error names the type and gives its
// persistent type ID in hexadecimal.
Plenx::Component* ProduceComponent(const Plenx::Type* type, core::string* error)
{
    Object* object = Object::Produce(TypeOf<Plenx::Component>(), type, 0, kMemBaseObject, kProduceOnMainThread);
    if (object == nullptr)
    {
        SetError(error, Format("Failure to create component of type '%s' (0x%08X)", type->GetName(),
                               static_cast<unsigned>(type->GetPersistentTypeID())));
        return nullptr;
    }
    return static_cast<Plenx::Component*>(object);
}

// Binds a fresh script behaviour to its script or class; false when the script's
// constructor destroyed it.
bool BindScript(Plenx::Component& behaviour, ScriptingClassPtr klass, MonoScript* script)
{
    // Without script services there is nothing to bind, and the behaviour counts as still alive.
    const ScriptBehaviourHooks* hooks = GetScriptBehaviourHooks();
    if (hooks == nullptr)
        return true;
    // The instance ID is taken first because binding may run the script's constructor, which can
    // destroy the behaviour. Looking the ID up afterwards tells whether the object survived,
    // without touching the possibly freed pointer.
    const int instanceID = behaviour.GetInstanceID();
    if (script != nullptr)
        hooks->setScript(behaviour, script);
    else
        hooks->setClass(behaviour, klass);
    return Object::IDToPointer(instanceID) != nullptr;
}
} // namespace

// ---- Checks --------------------------------------------------------------------------------

int CountDerivedComponents(const GameObject& go, const Plenx::Type* type)
{
    // Counts every container pair by its stored type index, including pairs whose component is
    // null.
    int count = 0;
    for (const GameObject::ComponentPair& pair : go.GetComponentContainer())
        count += Derives(pair.typeIndex, type) ? 1 : 0;
    return count;
}

// Returns the first component, in container order, that derives from any type conflicting with the
// given type. An empty conflict set returns null at once.
Plenx::Component* FindConflictingComponent(const GameObject& go, const Plenx::Type* type)
{
    const ComponentTypeSet& conflicts = FindConflictingComponents(type);
    if (conflicts.empty())
        return nullptr;
    for (const GameObject::ComponentPair& pair : go.GetComponentContainer())
        for (const Plenx::Type* conflict : conflicts)
            if (Derives(pair.typeIndex, conflict))
                return pair.component;
    return nullptr;
}

bool CanAddComponent(const GameObject& go, const Plenx::Type* type)
{
    if (type == nullptr)
        return false;
    // For example, a second collider-like type that does not allow multiple inclusion fails as
    // soon as one derived component is present.
    if (CountDerivedComponents(go, type) > 0 && !DoesComponentAllowMultipleInclusion(type))
        return false;
    const ComponentTypeSet& conflicts = FindConflictingComponents(type);
    for (const GameObject::ComponentPair& pair : go.GetComponentContainer())
    {
        // Unlike the count above, null slots are skipped in the conflict test.
        if (pair.component == nullptr)
            continue;
        for (const Plenx::Type* conflict : conflicts)
            if (Derives(pair.typeIndex, conflict))
                return false;
    }
    return true;
}

// parent receives the class that disallows multiple inclusion even on success; null there means
// there is no limit. existing is written only on failure, with the first present behaviour whose
// class derives from that class.
bool CanAddScript(const GameObject& go, ScriptingClassPtr klass, ScriptingClassPtr* parent,
                  ScriptingClassPtr* existing)
{
    ScriptingClassPtr disallowing = GetManagedAttributeManager().GetParentTypeDisallowingMultipleInclusion(klass);
    if (parent != nullptr)
        *parent = disallowing;
    if (disallowing == nullptr)
        return true;
    const Plenx::Type* behaviourType = s_MonoBehaviourType.Get();
    if (behaviourType == nullptr)
        return true;
    for (const GameObject::ComponentPair& pair : go.GetComponentContainer())
    {
        // Only components deriving from the script behaviour type can hold a conflicting script
        // class.
        if (pair.component == nullptr || !Derives(pair.typeIndex, behaviourType))
            continue;
        ScriptingClassPtr present = BehaviourClass(*pair.component);
        if (present != nullptr && scripting_class_is_subclass_of(present, disallowing))
        {
            if (existing != nullptr)
                *existing = present;
            return false;
        }
    }
    return true;
}

// False when either class is null, for example a behaviour with no bound script.
bool IsComponentSubclassOfMonoClass(const Plenx::Component& component, ScriptingClassPtr klass)
{
    ScriptingClassPtr own = ClassOfComponent(component);
    return klass != nullptr && own != nullptr && scripting_class_is_subclass_of(own, klass);
}

// Returns false for every abstract type, whether or not an error is wanted. With concrete
// candidates X and Y, the list reads "'X' or 'Y'"; no candidates leave it empty.
bool CheckForAbstractClass(const GameObject& go, const Plenx::Type* type, core::string* error)
{
    if (!type->IsAbstract())
        return true;
    if (error != nullptr)
    {
        dynamic_array<const Plenx::Type*> candidates(kMemTempAlloc);
        type->FindAllDerivedClasses(candidates, kOnlyNonAbstract);
        core::string list(kMemString);
        for (std::size_t i = 0; i < candidates.size(); ++i)
        {
            if (i > 0)
                list += " or ";
            list += Format("'%s'", candidates[i]->GetName());
        }
        *error = Format("Adding component failed. Add required component of type %s to the game object '%s' first.",
                        list.c_str(), go.GetName());
    }
    return false;
}

bool ValidateScriptComponent(MonoScript* script, core::string* error)
{
    if (script == nullptr)
    {
        SetError(error, "Can't add script behaviour because the script couldn't be found.");
        return false;
    }
    const ScriptBehaviourHooks* hooks = GetScriptBehaviourHooks();
    // Without script services, every script is treated as not yet compiled.
    const int code = hooks != nullptr ? hooks->getScriptType(*script) : kScriptTypeNotCompiled;
    if (code == kScriptTypeValid)
        return true;
    const char* name = hooks != nullptr ? hooks->scriptAsObject(script)->GetName() : "";
    // Checks run in this order, so a name mismatch is reported before an editor script, and an
    // editor script is reported before the other codes.
    if (code == kScriptTypeClassNameMismatch)
        SetError(error, Format("Can't add script behaviour %s. The scripts file name does not match the name of the "
                               "class defined in the script!",
                               name));
    else if (hooks != nullptr && hooks->getScriptIsEditorScript(*script))
        SetError(error, Format("Can't add script behaviour %s because it is an editor script. To attach a script it "
                               "needs to be outside the 'Editor' folder.",
                               name));
    else if (code == kScriptTypeInterface)
        SetError(error, Format("Can't add script behaviour %s. The script can't be an interface!", name));
    else if (code == kScriptTypeAbstract)
        SetError(error, Format("Can't add script behaviour %s. The script class can't be abstract!", name));
    else if (code == kScriptTypeNotCompiled)
        SetError(error, Format("Script %s has not finished compilation yet. Please wait until compilation of the "
                               "script has finished and try again.",
                               name));
    else if (code == kScriptTypeGeneric)
        SetError(error, Format("Can't add script behaviour %s. Generic MonoBehaviours are not supported!", name));
    else
        SetError(error, Format("Can't add script behaviour %s. The script needs to derive from MonoBehaviour!", name));
    return false;
}

// A dry run of the collection, with no error text and nothing added. It is true when any entry,
// the requested type or a requirement, derives from Transform, and false when collection fails.
bool WillAddComponentChangeTransform(GameObject& go, const Plenx::Type* type, ScriptingClassPtr klass)
{
    if (type == nullptr)
        return false;
    AddComponentList addList(kMemTempAlloc);
    AddComponentList visitedList(kMemTempAlloc);
    if (!CollectComponentsWithoutAdding(go, type, klass, addList, visitedList, nullptr))
        return false;
    for (const AddComponentData& entry : addList)
        if (entry.type->IsDerivedFrom(TypeOf<Transform>()))
            return true;
    return false;
}

// ---- Adding --------------------------------------------------------------------------------

Plenx::Component* AddComponent(GameObject& go, const Plenx::Type* type, ScriptingClassPtr klass, core::string* error)
{
    // Nothing is added unless the requested type and all of its requirements pass the collection.
    if (type == nullptr)
        return nullptr;
    AddComponentList addList(kMemTempAlloc);
    AddComponentList visitedList(kMemTempAlloc);
    if (!CollectComponentsWithoutAdding(go, type, klass, addList, visitedList, error) || addList.empty())
        return nullptr;

    Plenx::Component* result = nullptr;
    // Entries are added in collection order, so each requirement exists before the component that
    // needs it.
    for (const AddComponentData& entry : addList)
    {
        MonoScript* script = entry.scriptClass != nullptr ? FindRuntimeScript(entry.scriptClass) : nullptr;
        // Each entry's error text is appended, so the caller's error collects messages from every
        // entry added.
        if (error != nullptr)
        {
            core::string entryError(kMemString);
            result = AddComponentUnchecked(go, entry.type, entry.scriptClass, script, &entryError);
            *error += entryError;
        }
        else
            result = AddComponentUnchecked(go, entry.type, entry.scriptClass, script, nullptr);
    }
    // The last entry is the requested type, so its component, or null if that add failed, is
    // returned.
    return result;
}

// Accepts a native type name or a runtime script name. "PlenxEngine.Transform" becomes "Transform"
// before the lookup, and native types are tried before scripts.
Plenx::Component* AddComponent(GameObject& go, const char* className, core::string* error)
{
    if (className == nullptr)
        return nullptr;
    const char* name = className;
    if (std::strncmp(name, kEnginePrefix, kEnginePrefixLength) == 0)
        name += kEnginePrefixLength;

    const Plenx::Type* type = RTTI::FindTypeByName(name);
    if (type != nullptr && type->IsDerivedFrom(TypeOf<Plenx::Component>()))
        return AddComponent(go, type, nullptr, error);
    const ScriptBehaviourHooks* hooks = GetScriptBehaviourHooks();
    if (MonoScript* script =
            hooks != nullptr ? hooks->findRuntimeScriptByName(core::string(name, kMemString)) : nullptr)
        return AddComponent(go, s_MonoBehaviourType.Get(), ScriptClass(*script), error);

    // Separates a name that exists but is not a component from a name that matches nothing.
    if (type != nullptr)
        SetError(error, Format("Can't add component because '%s' is not derived from Component.", name));
    else
        SetError(error, Format("Can't add component because class '%s' doesn't exist!", name));
    return nullptr;
}

void AddComponentsFromVAList(GameObject& go, const char* first, va_list list)
{
    core::string error(kMemString);
    // The list ends at a null pointer. Each failure is logged as an error, and the remaining names
    // are still tried.
    for (const char* name = first; name != nullptr; name = va_arg(list, const char*))
    {
        error.clear();
        if (AddComponent(go, name, &error) == nullptr)
            DebugStringToFile(error.c_str(), 0, __FILE__, __LINE__, kLogFlagError, 0);
    }
}

void AddComponents(GameObject& go, const char* first, ...)
{
    // va_end must follow va_start in the same function.
    va_list list;
    va_start(list, first);
    AddComponentsFromVAList(go, first, list);
    va_end(list);
}

// Skips every requirement and conflict check except a second exact Transform. The component is
// produced and reset, attached by one of two paths, then announced with kDidAddComponent before
// AwakeFromLoad.
Plenx::Component* AddComponentUnchecked(GameObject& go, const Plenx::Type* type, ScriptingClassPtr klass,
                                        MonoScript* script, core::string* error)
{
    if (type == nullptr)
        return nullptr;
    // Only the exact Transform type is refused here; types derived from it take the replacement
    // path below.
    if (type == TypeOf<Transform>() && go.QueryComponentByExactType(TypeOf<Transform>()) != nullptr)
    {
        SetError(error, Format("Can't add a %s component because one is already added.", "Transform"));
        return nullptr;
    }
    Plenx::Component* component = ProduceComponent(type, error);
    if (component == nullptr)
        return nullptr;
    component->Reset();

    if (type->IsDerivedFrom(TypeOf<Transform>()))
    {
        Transform* transform = static_cast<Transform*>(component);
        // An existing transform is replaced and the new one gets the replacement reset; a game
        // object without one gets a first transform with a full Reset and SmartReset.
        if (go.QueryTransform() != nullptr)
        {
            go.ReplaceTransformComponentInternal(transform);
            transform->ResetReplacement();
        }
        else
        {
            go.AddFirstTransformComponentInternal(transform);
            transform->Reset();
            transform->SmartReset();
        }
    }
    else
    {
        // Attached before binding, then reset only after the script is bound, so the reset covers
        // the bound script. A behaviour destroyed by binding returns null.
        go.AddComponentInternal(component);
        if (IsDerivedFromTypeByName(type, s_MonoBehaviourType) && !BindScript(*component, klass, script))
            return nullptr;
        component->Reset();
        component->SmartReset();
    }

    // The game object is told about the new component before the component itself is awoken.
    MessageData data;
    data.SetData(component, TypeOf<Plenx::Component>());
    go.SendMessageAny(kDidAddComponent, data);
    component->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return component;
}

Plenx::Component* AddComponentUnchecked(GameObject& go, const Plenx::Type* type, MonoScript* script,
                                        core::string* error)
{
    // The script's class is derived from the script when one is given.
    ScriptingClassPtr klass = script != nullptr ? ScriptClass(*script) : nullptr;
    return AddComponentUnchecked(go, type, klass, script, error);
}

Plenx::Component* AddComponentUnchecked(GameObject& go, const Plenx::Type* type, ScriptingClassPtr klass,
                                        core::string* error)
{
    // The runtime script is looked up from the class when one is given.
    MonoScript* script = klass != nullptr ? FindRuntimeScript(klass) : nullptr;
    return AddComponentUnchecked(go, type, klass, script, error);
}

Plenx::Component* ReplaceTransformComponent(GameObject& go, const Plenx::Type* type)
{
    // Null unless the type derives from Transform. No error text is produced, and no
    // kDidAddComponent message is sent.
    if (type == nullptr || !type->IsDerivedFrom(TypeOf<Transform>()))
        return nullptr;
    Plenx::Component* component = ProduceComponent(type, nullptr);
    if (component == nullptr)
        return nullptr;
    Transform* transform = static_cast<Transform*>(component);
    transform->Reset();
    go.ReplaceTransformComponentInternal(transform);
    transform->ResetReplacement();
    transform->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return transform;
}

// Produces a component with no game object. A script behaviour is bound to the script, or to no
// class when the script is null. Any other type is still reset and awoken but returns null.
MonoBehaviour* CreateScriptableObjectUnchecked(const Plenx::Type* type, MonoScript* script, core::string* error)
{
    if (type == nullptr)
        return nullptr;
    Plenx::Component* component = ProduceComponent(type, error);
    if (component == nullptr)
        return nullptr;
    const ScriptBehaviourHooks* hooks = GetScriptBehaviourHooks();
    // Without the scripting library no class is the script behaviour's.
    const bool isBehaviour = hooks != nullptr && IsDerivedFromTypeByName(component->GetType(), s_MonoBehaviourType);
    if (isBehaviour)
    {
        ScriptingClassPtr klass = script != nullptr ? ScriptClass(*script) : nullptr;
        if (!BindScript(*component, klass, script))
            return nullptr;
    }
    component->Reset();
    component->SmartReset();
    component->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return isBehaviour ? hooks->asBehaviour(component) : nullptr;
}

// ---- Removing ------------------------------------------------------------------------------

bool CanReplaceComponent(Plenx::Component& component, const Plenx::Type* replacement, core::string* error)
{
    // A component not found on its game object yields false without touching the error.
    GameObject* go = component.GetGameObjectPtr();
    if (go == nullptr || go->GetComponentIndex(&component) < 0)
        return false;
    const Plenx::Type* type = component.GetType();
    // Only the exact Transform type is protected here.
    if (type == TypeOf<Transform>())
    {
        SetError(error, Format("Can't destroy Transform component of '%s'. If you want to destroy the game object, "
                               "please call 'Destroy' on the game object instead. Destroying the transform component "
                               "is not allowed.",
                               go->GetName()));
        return false;
    }

    const Plenx::Type* behaviourType = s_MonoBehaviourType.Get();
    const bool isBehaviour = IsDerivedFromTypeByName(component.GetType(), s_MonoBehaviourType);
    ScriptingClassPtr ownClass = isBehaviour ? BehaviourClass(component) : nullptr;
    ScriptingClassPtr componentClass = ClassOfComponent(component);
    ScriptingClassPtr replacementClass = replacement != nullptr ? GetManagedClassForNativeType(replacement) : nullptr;
    bool ok = true;
    int sameCount = 0;
    core::string dependants(kMemString);
    // Joins the names of dependants with ", ", with a script name suffixed " (Script)".
    auto addDependant = [&dependants](const char* name, const char* suffix) {
        if (!dependants.empty())
            dependants += ", ";
        dependants += name;
        dependants += suffix;
    };

    const GameObject::Container& components = go->GetComponentContainer();
    for (std::size_t i = 0; i < components.size(); ++i)
    {
        Plenx::Component* other = components[i].component;
        if (other == nullptr)
            continue;
        const Plenx::Type* otherType = other->GetType();
        const ComponentTypeSet& required = FindRequiredComponentsForComponent(otherType);
        // A native requirement must name this exact type to count as a dependency.
        if (required.find(type) != required.end())
        {
            ok = false;
            addDependant(otherType->GetName(), "");
        }
        // Only components of the exact script behaviour type have their script requirements
        // examined.
        ScriptingClassPtr otherClass = otherType == behaviourType ? BehaviourClass(*other) : nullptr;
        if (otherClass == nullptr)
        {
            // A native component of the same exact type, the removed one included, adds to
            // sameCount.
            if (otherType == type)
                ++sameCount;
            continue;
        }
        ScriptingArrayPtr scriptRequired = RequiredComponentsOf(otherClass);
        for (int r = 0, n = scripting_array_length_safe(scriptRequired); r < n; ++r)
        {
            ScriptingSystemTypeObjectPtr element = scripting_array_element(scriptRequired, r);
            if (element == nullptr)
                continue;
            ScriptingClassPtr c = scripting_class_from_systemtypeinstance(element);
            // A script requirement concerns the removed component only when its class is that
            // requirement or derives from it.
            if (!scripting_class_is_subclass_of(componentClass, c))
                continue;
            // Met by the replacement's class, or by any component other than the removed one and
            // the dependant itself.
            bool met = replacementClass != nullptr && scripting_class_is_subclass_of(replacementClass, c);
            for (std::size_t j = 0; j < components.size() && !met; ++j)
            {
                Plenx::Component* candidate = components[j].component;
                met = candidate != nullptr && candidate != &component && candidate != other &&
                      scripting_class_is_subclass_of(ClassOfComponent(*candidate), c);
            }
            if (!met)
            {
                ok = false;
                addDependant(scripting_class_get_name(otherClass), " (Script)");
            }
        }
        // Counts behaviours bound to the same class, the removed one included. For a native
        // component, ownClass is null and never matches here.
        if (otherClass == ownClass)
            ++sameCount;
    }

    // Because the removed component counts itself, sameCount above 1 means another of its kind
    // remains. For example, with two of the same type, one required elsewhere, sameCount is 2 and
    // removal is allowed.
    if (ok || sameCount > 1)
    {
        if (error != nullptr)
            error->clear();
        return true;
    }
    if (error != nullptr)
    {
        core::string name(kMemString);
        if (isBehaviour)
        {
            name = scripting_class_get_name(ownClass);
            name += " (Script)";
        }
        else
            name = type->GetName();
        *error = Format("Can't remove %s because %s depends on it", name.c_str(), dependants.c_str());
    }
    return false;
}

// Removal is replacement with nothing, so only existing components can meet the dependants'
// requirements.
bool CanRemoveComponent(Plenx::Component& component, core::string* error)
{
    return CanReplaceComponent(component, nullptr, error);
}
