#pragma once
// What game code needs of script behaviours and script assets, whose classes (MonoBehaviour,
// MonoScript) live with the scripting runtime above it (runtime/scripting): a behaviour's
// script class, binding it to a script or a class (which builds its managed instance, user
// code that may destroy it), its class name for messages and whether its destroy
// notification ran; a script asset's class, type code, editor flag and the runtime script of
// a class. The scripting library installs the hooks when MonoBehaviour's class is
// initialised and removes them at its clean-up; main thread. Without them no component is a
// bound script behaviour and no script asset is known: game code treats every script as not
// compiled yet and binds nothing.

#include "runtime/containers/String.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"

class MonoBehaviour;
class MonoScript;
class Object;
namespace Plenx
{
class Component;
}

// The behaviour arguments are components whose type derives from MonoBehaviour.
struct ScriptBehaviourHooks
{
    // The component as the script behaviour it is, and a script asset as the object it is;
    // null for null.
    MonoBehaviour* (*asBehaviour)(Plenx::Component* behaviour);
    Object* (*scriptAsObject)(MonoScript* script);

    // The behaviour's script class; null without one.
    ScriptingClassPtr (*getClass)(const Plenx::Component& behaviour);
    // Binds the behaviour to the script (its class, null without one) or to the class.
    void (*setScript)(Plenx::Component& behaviour, MonoScript* script);
    void (*setClass)(Plenx::Component& behaviour, ScriptingClassPtr klass);
    // The bound class's full name ("namespace.name"), empty without one.
    core::string (*getScriptFullClassName)(const Plenx::Component& behaviour);
    // Whether the behaviour's destroy notification has run.
    bool (*getDidDestroyNotification)(const Plenx::Component& behaviour);

    // What the script asset holds about its class: the class (null when not resolved), the
    // type code (MonoScriptType) and whether it is an editor script.
    ScriptingClassPtr (*getScriptClass)(const MonoScript& script);
    int (*getScriptType)(const MonoScript& script);
    bool (*getScriptIsEditorScript)(const MonoScript& script);
    // The runtime script of a class or of a class name, or null.
    MonoScript* (*findRuntimeScript)(ScriptingClassPtr klass);
    MonoScript* (*findRuntimeScriptByName)(const core::string& className);
};

// Null removes the hooks; the record must outlive its installation.
void SetScriptBehaviourHooks(const ScriptBehaviourHooks* hooks);
const ScriptBehaviourHooks* GetScriptBehaviourHooks();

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
