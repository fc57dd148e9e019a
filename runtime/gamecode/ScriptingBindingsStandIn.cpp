/*
 * Implements the scripting services over plain class records and side tables. One ScriptingTables
 * maps script assets to their class data, classes to runtime scripts, native types to managed
 * classes, behaviour instance IDs to bound classes and managed objects to classes. It also lists
 * the registered loaded classes. The StandIn setters fill these tables, and the lookups read them,
 * giving null, empty or kScriptTypeNotCompiled for absent keys. Class hierarchies are walked
 * through each record's parent pointer. The engine module's requirement pairs are resolved by name
 * against the type registry and resolved again when its initialisation count changes.
 */
#include "runtime/gamecode/ScriptingBindingsStandIn.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/baseclasses/RegisteredClassesStandIn.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/containers/VectorMap.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include "runtime/utilities/Format.h"

#include <cstdarg>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

namespace
{
// Every side table uses this map type, ordered by std::less, with memory charged to
// kMemScriptManagerId.
template <typename K, typename V>
using StandInMap = vector_map<K, V, std::less<K>, stl_allocator<std::pair<K, V>, kMemScriptManagerId>>;

// The record SetMonoScriptDataStandIn stores per asset; having no record is what makes
// GetScriptType report kScriptTypeNotCompiled.
struct ScriptData
{
    ScriptingClassPtr klass;
    int scriptType;
    bool isEditorScript;
};

struct ScriptingTables
{
    // Keyed by the asset's address, not its instance ID.
    StandInMap<const MonoScript*, ScriptData> scripts;
    // One script per class; registering another script for the same class replaces the first.
    StandInMap<ScriptingClassPtr, MonoScript*> runtimeScripts;
    StandInMap<const Plenx::Type*, ScriptingClassPtr> nativeClasses;
    StandInMap<int, ScriptingClassPtr> behaviourClasses;
    StandInMap<ScriptingObjectPtr, ScriptingClassPtr> objectClasses;
    // A plain list searched front to back; duplicates are kept, and the earliest registered match
    // is returned.
    dynamic_array<ScriptingClassPtr> loadedClasses{kMemScriptManager};
};

RuntimeStatic<ScriptingTables> s_Tables(kMemScriptManager);
ManagedAttributeManager s_AttributeManager;
MonoScriptManager s_ScriptManager;

// Gives a value-initialised mapped value for a missing key (null for the pointer-valued maps)
// without inserting, unlike operator[].
template <typename Map, typename K> typename Map::mapped_type Lookup(const Map& map, const K& key)
{
    auto it = map.find(key);
    return it != map.end() ? it->second : typename Map::mapped_type{};
}

// Example: namespace "UI" and name "Canvas" give "UI.Canvas"; an empty namespace gives "Canvas"; a
// null class gives an empty string.
core::string FullName(ScriptingClassPtr klass)
{
    core::string name(kMemString);
    if (klass == nullptr)
        return name;
    // Reads the first character, so nameSpace must not be null; the record's default "" passes.
    if (klass->nameSpace[0] != '\0')
    {
        name = klass->nameSpace;
        name += ".";
    }
    name += klass->name;
    return name;
}

// (component, required) pairs of the engine's component classes, by name and namespace.
struct RequirementName
{
    const char* component;
    // Namespaces are compared exactly in FindEngineType, so "" requires a type that reports an
    // empty namespace.
    const char* componentNamespace;
    const char* required;
    const char* requiredNamespace;
};

// clang-format off
const RequirementName kRequirementNames[] = {
    {"BillboardRenderer", "", "Transform", ""}, {"Camera", "", "Transform", ""},
    {"SkinnedMeshRenderer", "", "Transform", ""}, {"Renderer", "", "Transform", ""},
    {"TrailRenderer", "", "Transform", ""}, {"LineRenderer", "", "Transform", ""},
    {"GUIElement", "", "Transform", ""}, {"GUITexture", "", "Transform", ""},
    {"Light", "", "Transform", ""}, {"SpriteRenderer", "", "Transform", ""},
    {"SortingGroup", "", "Transform", ""}, {"MeshFilter", "", "Transform", ""},
    {"Halo", "", "Transform", ""}, {"MeshRenderer", "", "Transform", ""},
    {"ParticleSystem", "", "Transform", ""}, {"ParticleSystemRenderer", "", "Transform", ""},
    {"Rigidbody", "", "Transform", ""}, {"Collider", "", "Transform", ""},
    {"BoxCollider", "", "Transform", ""}, {"SphereCollider", "", "Transform", ""},
    {"MeshCollider", "", "Transform", ""}, {"CapsuleCollider", "", "Transform", ""},
    {"CharacterController", "", "Transform", ""}, {"WheelCollider", "", "Transform", ""},
    {"Cloth", "", "Transform", ""}, {"GUIText", "", "Transform", ""},
    {"TextMesh", "", "Transform", ""}, {"TerrainCollider", "", "Transform", ""},
    {"AudioListener", "", "Transform", ""}, {"AudioSource", "", "Transform", ""},
    {"AudioReverbZone", "", "Transform", ""}, {"Grid", "", "Transform", ""},
    {"GridLayout", "", "Transform", ""}, {"EllipsoidParticleEmitter", "", "Transform", ""},
    {"ParticleAnimator", "", "Transform", ""}, {"ParticleRenderer", "", "Transform", ""},
    {"WorldParticleCollider", "", "Transform", ""}, {"Rigidbody2D", "", "Transform", ""},
    {"Collider2D", "", "Transform", ""}, {"EdgeCollider2D", "", "Transform", ""},
    {"CompositeCollider2D", "", "Transform", ""}, {"PolygonCollider2D", "", "Transform", ""},
    {"CircleCollider2D", "", "Transform", ""}, {"CapsuleCollider2D", "", "Transform", ""},
    {"BoxCollider2D", "", "Transform", ""}, {"Joint2D", "", "Transform", ""},
    {"AnchoredJoint2D", "", "Transform", ""}, {"SpringJoint2D", "", "Transform", ""},
    {"DistanceJoint2D", "", "Transform", ""}, {"FrictionJoint2D", "", "Transform", ""},
    {"HingeJoint2D", "", "Transform", ""}, {"RelativeJoint2D", "", "Transform", ""},
    {"SliderJoint2D", "", "Transform", ""}, {"TargetJoint2D", "", "Transform", ""},
    {"FixedJoint2D", "", "Transform", ""}, {"WheelJoint2D", "", "Transform", ""},
    {"SpriteMask", "", "Transform", ""}, {"Tilemap", "", "Transform", ""},
    {"TilemapRenderer", "", "Transform", ""}, {"TilemapCollider2D", "", "Transform", ""},
    {"VideoPlayer", "", "Transform", ""},
    {"FlareLayer", "", "Camera", ""}, {"GUILayer", "", "Camera", ""},
    {"Joint", "", "Rigidbody", ""}, {"HingeJoint", "", "Rigidbody", ""},
    {"SpringJoint", "", "Rigidbody", ""}, {"FixedJoint", "", "Rigidbody", ""},
    {"CharacterJoint", "", "Rigidbody", ""}, {"ConfigurableJoint", "", "Rigidbody", ""},
    {"ConstantForce", "", "Rigidbody", ""},
    {"Cloth", "", "SkinnedMeshRenderer", ""},
    {"TextMesh", "", "MeshRenderer", ""},
    {"Canvas", "UI", "RectTransform", "UI"},
    {"AudioLowPassFilter", "", "AudioBehaviour", ""}, {"AudioHighPassFilter", "", "AudioBehaviour", ""},
    {"AudioDistortionFilter", "", "AudioBehaviour", ""}, {"AudioEchoFilter", "", "AudioBehaviour", ""},
    {"AudioChorusFilter", "", "AudioBehaviour", ""}, {"AudioReverbFilter", "", "AudioBehaviour", ""},
    {"CompositeCollider2D", "", "Rigidbody2D", ""}, {"Joint2D", "", "Rigidbody2D", ""},
    {"AnchoredJoint2D", "", "Rigidbody2D", ""}, {"SpringJoint2D", "", "Rigidbody2D", ""},
    {"DistanceJoint2D", "", "Rigidbody2D", ""}, {"FrictionJoint2D", "", "Rigidbody2D", ""},
    {"HingeJoint2D", "", "Rigidbody2D", ""}, {"RelativeJoint2D", "", "Rigidbody2D", ""},
    {"SliderJoint2D", "", "Rigidbody2D", ""}, {"TargetJoint2D", "", "Rigidbody2D", ""},
    {"FixedJoint2D", "", "Rigidbody2D", ""}, {"WheelJoint2D", "", "Rigidbody2D", ""},
    {"ConstantForce2D", "", "Rigidbody2D", ""},
    {"TilemapRenderer", "", "Tilemap", ""}, {"TilemapCollider2D", "", "Tilemap", ""},
};
// clang-format on
constexpr std::size_t kRequirementCount = sizeof(kRequirementNames) / sizeof(kRequirementNames[0]);

// Searches by name only, then drops the hit if its namespace differs. For example, {"Canvas",
// "UI"} resolves only if the registry's Canvas reports "UI"; otherwise the result is null, with no
// second search.
const Plenx::Type* FindEngineType(const char* name, const char* nameSpace)
{
    const Plenx::Type* type = RTTI::FindTypeByName(name);
    return type != nullptr && std::strcmp(type->GetNamespace(), nameSpace) == 0 ? type : nullptr;
}

struct ResolvedSpec
{
    // Starts at the largest uint32, so the first GetEngineModuleSpec call resolves the pairs
    // unless the initialisation count equals that value.
    std::uint32_t generation = std::numeric_limits<std::uint32_t>::max();
    // One resolved pair per table row, in table order; names that appear in several rows (Cloth,
    // TextMesh, Joint2D) give separate pairs.
    RequireComponentSpec pairs[kRequirementCount] = {};
    // Points at this object's own pairs array, so the returned reference stays valid and shows
    // each re-resolution in place.
    EngineModuleSpec spec = {pairs, kRequirementCount};
};
ResolvedSpec s_Spec;
} // namespace

bool scripting_class_is_subclass_of(ScriptingClassPtr klass, ScriptingClassPtr parent)
{
    // A null parent gives false even when klass is null; the walk starts at klass itself, so equal
    // classes count.
    if (parent == nullptr)
        return false;
    // Bounded by the depth of the class chain, which the runtime keeps acyclic.
    for (ScriptingClassPtr c = klass; c != nullptr; c = c->parent)
        if (c == parent)
            return true;
    return false;
}

// Empty strings for null, so callers can compare or print without a check.
const char* scripting_class_get_name(ScriptingClassPtr klass)
{
    return klass != nullptr ? klass->name : "";
}

const char* scripting_class_get_namespace(ScriptingClassPtr klass)
{
    return klass != nullptr ? klass->nameSpace : "";
}

// A type object is the class record itself, so this returns its argument unchanged.
ScriptingClassPtr scripting_class_from_systemtypeinstance(ScriptingSystemTypeObjectPtr type)
{
    return type;
}

int scripting_array_length_safe(ScriptingArrayPtr array)
{
    return array != nullptr ? array->length : 0;
}

// Nothing is checked: array must be non-null and index in [0, scripting_array_length_safe(array)).
ScriptingSystemTypeObjectPtr scripting_array_element(ScriptingArrayPtr array, int index)
{
    return array->elements[index];
}

ScriptingClassPtr scripting_object_get_class(ScriptingObjectPtr object)
{
    return Lookup(s_Tables->objectClasses, object);
}

void SetScriptingObjectClassStandIn(ScriptingObjectPtr object, ScriptingClassPtr klass)
{
    // Inserts or overwrites; storing null reads back the same as having no entry.
    s_Tables->objectClasses[object] = klass;
}

ScriptingArrayPtr RequiredComponentsOf(ScriptingClassPtr klass)
{
    // An empty requirement array gives null rather than an empty array, so callers test only for
    // null.
    return klass != nullptr && klass->requiredComponents.length > 0 ? &klass->requiredComponents : nullptr;
}

ScriptingArrayPtr RequiredComponentsOf(MonoBehaviour* behaviour)
{
    // Goes through the class bound in behaviourClasses, so an unbound behaviour gives null.
    return behaviour != nullptr ? RequiredComponentsOf(MonoBehaviourGetClass(*behaviour)) : nullptr;
}

ScriptingClassPtr ManagedAttributeManager::GetParentTypeDisallowingMultipleInclusion(ScriptingClassPtr klass) const
{
    // Starts at klass itself: if A is marked and B derives from A, B gives A, and A gives A.
    for (ScriptingClassPtr c = klass; c != nullptr; c = c->parent)
        if (c->disallowMultipleComponent)
            return c;
    return nullptr;
}

ManagedAttributeManager& GetManagedAttributeManager()
{
    return s_AttributeManager;
}

void SetMonoScriptDataStandIn(MonoScript& script, ScriptingClassPtr klass, int scriptType, bool isEditorScript)
{
    // Overwrites any earlier record for the same asset.
    s_Tables->scripts[&script] = ScriptData{klass, scriptType, isEditorScript};
}

ScriptingClassPtr GetScriptClass(const MonoScript& script)
{
    auto it = s_Tables->scripts.find(&script);
    return it != s_Tables->scripts.end() ? it->second.klass : nullptr;
}

int GetScriptType(const MonoScript& script)
{
    auto it = s_Tables->scripts.find(&script);
    // No record gives kScriptTypeNotCompiled (-1).
    return it != s_Tables->scripts.end() ? it->second.scriptType : kScriptTypeNotCompiled;
}

bool GetScriptIsEditorScript(const MonoScript& script)
{
    auto it = s_Tables->scripts.find(&script);
    return it != s_Tables->scripts.end() && it->second.isEditorScript;
}

core::string GetScriptFullClassName(const MonoScript& script)
{
    return FullName(GetScriptClass(script));
}

MonoScript* MonoScriptManager::FindRuntimeScript(ScriptingClassPtr klass) const
{
    return klass != nullptr ? Lookup(s_Tables->runtimeScripts, klass) : nullptr;
}

MonoScript* MonoScriptManager::FindRuntimeScript(const core::string& className) const
{
    // Compares only the class's name field with className, not its namespace, and returns the
    // first match in the map's order.
    for (const auto& entry : s_Tables->runtimeScripts)
        if (std::strcmp(entry.first->name, className.c_str()) == 0)
            return entry.second;
    return nullptr;
}

void MonoScriptManager::RegisterRuntimeScriptStandIn(MonoScript& script)
{
    // A script with no record, or with a null class, is not registered.
    if (ScriptingClassPtr klass = GetScriptClass(script))
        s_Tables->runtimeScripts[klass] = &script;
}

MonoScriptManager& GetScriptingManager()
{
    return s_ScriptManager;
}

ScriptingClassPtr GetManagedClassForNativeType(const Plenx::Type* type)
{
    return Lookup(s_Tables->nativeClasses, type);
}

void SetManagedClassForNativeTypeStandIn(const Plenx::Type* type, ScriptingClassPtr klass)
{
    s_Tables->nativeClasses[type] = klass;
}

namespace Scripting
{
const Plenx::Type* GetTypeFromScriptingClass(ScriptingClassPtr klass)
{
    // Walks from klass up through its parents and scans every native mapping at each level, so the
    // nearest mapped ancestor wins. For example, C with parent B, where B maps to T, gives T.
    for (ScriptingClassPtr c = klass; c != nullptr; c = c->parent)
        for (const auto& entry : s_Tables->nativeClasses)
            if (entry.second == c)
                return entry.first;
    return nullptr;
}

ScriptingObjectPtr ScriptingWrapperFor(Object* object)
{
    // Returns what the object's scripting handle targets directly; no wrapper is created here.
    return object != nullptr ? object->GetScriptingHandle().GetDirectTarget() : nullptr;
}

void LogException(ScriptingExceptionPtr exception, int instanceID)
{
    // A null exception logs nothing.
    if (exception == nullptr)
        return;
    DebugStringToFile(exception->message, 0, __FILE__, __LINE__, kLogFlagException, instanceID);
}
} // namespace Scripting

ScriptingClassPtr scripting_class_from_fullname(const char* assemblyName, const char* nameSpace, const char* name)
{
    // Returns the earliest registered class whose assembly, namespace and name all match exactly
    // by strcmp.
    for (ScriptingClassPtr klass : s_Tables->loadedClasses)
        if (std::strcmp(klass->assemblyName, assemblyName) == 0 && std::strcmp(klass->nameSpace, nameSpace) == 0 &&
            std::strcmp(klass->name, name) == 0)
            return klass;
    return nullptr;
}

void RegisterScriptingClassStandIn(ScriptingClassPtr klass)
{
    s_Tables->loadedClasses.push_back(klass);
}

void ClearScriptingClassesStandIn()
{
    // Only the loaded-class list is emptied; the other side tables keep their entries.
    s_Tables->loadedClasses.clear();
}

ScriptingMethodPtr scripting_class_get_method_from_name(ScriptingClassPtr klass, const char* name, int parameterCount)
{
    if (klass == nullptr || name == nullptr)
        return nullptr;
    // Scans methods in array order; -1 accepts any parameter count, so the first listed overload
    // of that name wins.
    for (int i = 0; i < klass->methodCount; ++i)
    {
        const ScriptingMethodStandIn& method = klass->methods[i];
        if (std::strcmp(method.name, name) == 0 && (parameterCount == -1 || method.parameterCount == parameterCount))
            return &method;
    }
    return nullptr;
}

void ScriptingInvocation::AddArgument(std::int64_t value)
{
    // The assertion reports the overflow, and the guard below still drops the argument, so writes
    // stay inside m_Arguments.
    AssertMsg(m_ArgumentCount < kMaxArguments, "Too many arguments for a scripting invocation");
    if (m_ArgumentCount < kMaxArguments)
        m_Arguments[m_ArgumentCount++] = value;
}

void ScriptingInvocation::Invoke(ScriptingExceptionPtr& exception, bool logException)
{
    // Cleared first, so the caller sees null on every path that runs no body.
    exception = nullptr;
    if (m_Method == nullptr)
        return;
    // The argument-taking body is preferred when both are set; a method with neither body returns
    // without logging.
    if (m_Method->bodyWithArguments != nullptr)
        m_Method->bodyWithArguments(m_Arguments, m_ArgumentCount, exception);
    else if (m_Method->body != nullptr)
        m_Method->body(exception);
    else
        return;
    // Logged only when the body set an exception and logException is true; the exception stays in
    // the out parameter either way.
    if (exception != nullptr && logException)
        Scripting::LogException(exception, objectInstanceIDContextForException);
}

void MonoBehaviourSetScript(MonoBehaviour& behaviour, MonoScript* script)
{
    // A null script, or a script with no recorded class, binds a null class.
    MonoBehaviourSetClass(behaviour, script != nullptr ? GetScriptClass(*script) : nullptr);
}

void MonoBehaviourSetClass(MonoBehaviour& behaviour, ScriptingClassPtr klass)
{
    // The class is recorded before the constructor runs, so code it calls sees it through
    // MonoBehaviourGetClass. The constructor may destroy the behaviour, so nothing touches it
    // after the call.
    s_Tables->behaviourClasses[behaviour.GetInstanceID()] = klass;
    if (klass != nullptr && klass->constructor != nullptr)
        klass->constructor(behaviour);
}

ScriptingClassPtr MonoBehaviourGetClass(const MonoBehaviour& behaviour)
{
    return Lookup(s_Tables->behaviourClasses, behaviour.GetInstanceID());
}

core::string MonoBehaviourGetScriptFullClassName(const MonoBehaviour& behaviour)
{
    return FullName(MonoBehaviourGetClass(behaviour));
}

const EngineModuleSpec& GetEngineModuleSpec()
{
    // Module classes register by name at start-up; the pairs follow the registry's rebuilds.
    const std::uint32_t generation = TypeManager::GetInitializationCount();
    // All pairs are resolved again only when the registry's initialisation count differs from the
    // cached one; a type not registered resolves to null.
    if (s_Spec.generation != generation)
    {
        s_Spec.generation = generation;
        for (std::size_t i = 0; i < kRequirementCount; ++i)
        {
            const RequirementName& names = kRequirementNames[i];
            s_Spec.pairs[i].component = FindEngineType(names.component, names.componentNamespace);
            s_Spec.pairs[i].required = FindEngineType(names.required, names.requiredNamespace);
        }
    }
    return s_Spec.spec;
}

int scripting_icall_string_utf16_code_units(const ICallString& string)
{
    // A null managed string counts as 0 units.
    return string.str != nullptr ? scripting_string_length(string.str) : 0;
}

void Scripting::RaiseArgumentException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The message is formatted and va_end runs before the throw, so the variadic list is closed on
    // this path.
    const core::string message = VFormat(format, arguments);
    va_end(arguments);
    // Thrown as a C++ exception carrying the managed type name and the formatted text.
    throw ManagedExceptionStandIn("System.ArgumentException", message.c_str());
}

void Scripting::RaiseMonoException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const core::string message = VFormat(format, arguments);
    va_end(arguments);
    // Same as RaiseArgumentException, but with the type name "System.Exception".
    throw ManagedExceptionStandIn("System.Exception", message.c_str());
}
