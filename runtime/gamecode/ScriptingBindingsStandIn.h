#pragma once
// Stand-in for the scripting bindings and the script-class services that adding and
// removing components, the built-in resources and the load-time methods use: managed
// classes with their base class, their component requirements and their
// one-instance-per-game-object rule; classes found by assembly and full name, their static
// methods and calls of them; script assets and the scripting manager's lookup of the
// runtime script of a class; binding a script behaviour to its script or class; the
// managed class that stands for each native type and the wrapper of an engine object; and
// the engine module's table of (component, required component) pairs. Replaced when the
// scripting runtime and its bindings land; callers keep these names.
//
// Without a managed runtime a class is a record made by whoever needs it (tests), and the
// per-object data the real runtime keeps inside its objects lives in side tables that the
// runtime's shut-down clears. Main thread only.

#include "runtime/baseclasses/RTTI.h"
#include "runtime/containers/String.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"

#include <cstddef>
#include <cstdint>

class MonoBehaviour;
class MonoScript;
class Object;

struct ScriptingClassStandIn;
typedef const ScriptingClassStandIn* ScriptingClassPtr;

// A managed exception: its message.
struct ScriptingExceptionStandIn
{
    const char* message = "";
};
typedef const ScriptingExceptionStandIn* ScriptingExceptionPtr;

// A static method; its body is user code that may throw by setting the exception. A method
// with integer parameters has the second form of body, which receives the invocation's
// arguments.
struct ScriptingMethodStandIn
{
    const char* name = "";
    int parameterCount = 0;
    void (*body)(ScriptingExceptionPtr& exception) = nullptr;
    void (*bodyWithArguments)(const std::int64_t* arguments, int count, ScriptingExceptionPtr& exception) = nullptr;
};
typedef const ScriptingMethodStandIn* ScriptingMethodPtr;
// A type object of the managed runtime; here the class itself.
typedef const ScriptingClassStandIn* ScriptingSystemTypeObjectPtr;

// A managed array of type objects.
struct ScriptingArrayStandIn
{
    static constexpr int kMaxElements = 8;
    ScriptingSystemTypeObjectPtr elements[kMaxElements] = {};
    int length = 0;
};
typedef const ScriptingArrayStandIn* ScriptingArrayPtr;

struct ScriptingClassStandIn
{
    const char* name = "";
    const char* nameSpace = "";
    ScriptingClassPtr parent = nullptr;
    // Marks the class as allowing one instance per game object (its subclasses inherit it).
    bool disallowMultipleComponent = false;
    // The component types the class requires, in declaration order.
    ScriptingArrayStandIn requiredComponents;
    // Runs as the managed instance of a behaviour bound to the class is built: user code,
    // which may destroy the behaviour.
    void (*constructor)(MonoBehaviour& behaviour) = nullptr;
    // The assembly that holds the class (the file name, "PlenxEngine.dll" say).
    const char* assemblyName = "";
    const ScriptingMethodStandIn* methods = nullptr;
    int methodCount = 0;
};

// ---- Loaded classes and their methods --------------------------------------------------

// The class of that name in the loaded assembly of that name, or null. The stand-in's
// loaded classes are those registered below (names compared exactly).
ScriptingClassPtr scripting_class_from_fullname(const char* assemblyName, const char* nameSpace, const char* name);
void RegisterScriptingClassStandIn(ScriptingClassPtr klass);
void ClearScriptingClassesStandIn();
// The class's method of that name and parameter count (any count for -1), or null.
ScriptingMethodPtr scripting_class_get_method_from_name(ScriptingClassPtr klass, const char* name, int parameterCount);

// A call of a static method from native code. A managed exception does not cross into the
// engine: it is stored, logged (unless asked not to) with the context object's instance
// ID, and the call yields nothing.
class ScriptingInvocation
{
public:
    static constexpr int kMaxArguments = 8;

    explicit ScriptingInvocation(ScriptingMethodPtr method) : m_Method(method) {}
    // Adds the next argument; arguments beyond kMaxArguments are refused with an assertion.
    void AddInt(int value) { AddArgument(value); }
    void AddInt64(std::int64_t value) { AddArgument(value); }
    void Invoke(ScriptingExceptionPtr& exception, bool logException = true);

    int objectInstanceIDContextForException = 0;

private:
    void AddArgument(std::int64_t value);

    ScriptingMethodPtr m_Method;
    std::int64_t m_Arguments[kMaxArguments] = {};
    int m_ArgumentCount = 0;
};

// True also for equal classes.
bool scripting_class_is_subclass_of(ScriptingClassPtr klass, ScriptingClassPtr parent);
const char* scripting_class_get_name(ScriptingClassPtr klass);
const char* scripting_class_get_namespace(ScriptingClassPtr klass);
ScriptingClassPtr scripting_class_from_systemtypeinstance(ScriptingSystemTypeObjectPtr type);
int scripting_array_length_safe(ScriptingArrayPtr array);
ScriptingSystemTypeObjectPtr scripting_array_element(ScriptingArrayPtr array, int index);
// The class of a managed object; null when none was stood in for it.
ScriptingClassPtr scripting_object_get_class(ScriptingObjectPtr object);
void SetScriptingObjectClassStandIn(ScriptingObjectPtr object, ScriptingClassPtr klass);

// The component types the class requires on its game object, or null.
ScriptingArrayPtr RequiredComponentsOf(ScriptingClassPtr klass);
ScriptingArrayPtr RequiredComponentsOf(MonoBehaviour* behaviour);

class ManagedAttributeManager
{
public:
    // The nearest class in the class's hierarchy (the class itself first) that allows one
    // instance per game object, or null.
    ScriptingClassPtr GetParentTypeDisallowingMultipleInclusion(ScriptingClassPtr klass) const;
};
ManagedAttributeManager& GetManagedAttributeManager();

// ---- Script assets ---------------------------------------------------------------------

// The type codes of a script asset.
enum MonoScriptType : int
{
    kScriptTypeValid = 0,
    kScriptTypeNotCompiled = -1,
    kScriptTypeClassNameMismatch = -3,
    kScriptTypeAbstract = -4,
    kScriptTypeInterface = -5,
    kScriptTypeGeneric = -6,
    kScriptTypeNotBehaviour = -2,
};

// What the asset holds about its class; a script with no entry has no class and code -1.
void SetMonoScriptDataStandIn(MonoScript& script, ScriptingClassPtr klass, int scriptType, bool isEditorScript);
ScriptingClassPtr GetScriptClass(const MonoScript& script);
int GetScriptType(const MonoScript& script);
bool GetScriptIsEditorScript(const MonoScript& script);
// The class name, prefixed by its namespace and "." when the namespace is not empty.
core::string GetScriptFullClassName(const MonoScript& script);

class MonoScriptManager
{
public:
    // The runtime script of a class or of a class name, or null.
    MonoScript* FindRuntimeScript(ScriptingClassPtr klass) const;
    MonoScript* FindRuntimeScript(const core::string& className) const;
    // Makes the script the runtime script of its class (its class stood in for above).
    void RegisterRuntimeScriptStandIn(MonoScript& script);
};
MonoScriptManager& GetScriptingManager();

// The managed class that stands for a native type (may be null).
ScriptingClassPtr GetManagedClassForNativeType(const Plenx::Type* type);
void SetManagedClassForNativeTypeStandIn(const Plenx::Type* type, ScriptingClassPtr klass);

namespace Scripting
{
// The engine type a managed class stands for: the class or its nearest parent that one
// native type names; null when none does.
const Plenx::Type* GetTypeFromScriptingClass(ScriptingClassPtr klass);
// The managed wrapper of an engine object (the stand-in makes none: the one the object
// holds); null for null.
ScriptingObjectPtr ScriptingWrapperFor(Object* object);
// Logs the managed exception as an error with its message and the context instance ID.
void LogException(ScriptingExceptionPtr exception, int instanceID);
} // namespace Scripting

// ---- Script behaviours -----------------------------------------------------------------

// Binds the behaviour to the script (its class, null without one) and builds its managed
// instance: the class's constructor runs and may destroy the behaviour.
void MonoBehaviourSetScript(MonoBehaviour& behaviour, MonoScript* script);
void MonoBehaviourSetClass(MonoBehaviour& behaviour, ScriptingClassPtr klass);
ScriptingClassPtr MonoBehaviourGetClass(const MonoBehaviour& behaviour);
// The bound class's full name ("namespace.name"), empty without one.
core::string MonoBehaviourGetScriptFullClassName(const MonoBehaviour& behaviour);

// ---- Engine module ---------------------------------------------------------------------

// One (component type, required type) pair; a type this build does not register is null.
struct RequireComponentSpec
{
    const Plenx::Type* component;
    const Plenx::Type* required;
};
struct EngineModuleSpec
{
    const RequireComponentSpec* requireComponents;
    std::size_t requireComponentCount;
};
// The pairs resolved against the classes registered now.
const EngineModuleSpec& GetEngineModuleSpec();

// ---- Script call arguments and exceptions ----------------------------------------------

// A string argument of a script call: a managed string, null when the script passed none.
struct ICallString
{
    ScriptingStringPtr str = nullptr;

    bool IsNull() const { return str == nullptr; }
    core::string ToUTF8() const { return scripting_cpp_string_for(str); }
};
// The argument's length in UTF-16 units (0 for null).
int scripting_icall_string_utf16_code_units(const ICallString& string);

namespace Scripting
{
// Raise System.ArgumentException, or a plain managed exception, with the printf-style
// message; neither returns (see ManagedExceptionStandIn).
[[noreturn]] void RaiseArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseMonoException(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace Scripting
