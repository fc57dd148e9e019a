/*
 * Scripting data lives in three side tables instead of on the objects: class, script type and
 * editor flag keyed by script; the registered runtime script keyed by class; and each behaviour's
 * class keyed by its instance ID. Game code reaches them through a hook table that MonoBehaviour
 * installs on class initialization and clears on cleanup. A script must get its data through
 * SetMonoScriptDataStandIn before RegisterRuntimeScriptStandIn, because registration reads the
 * class from the script table. A script with no data reads back as a null class,
 * kScriptTypeNotCompiled and not an editor script.
 */
#include "runtime/scripting/ScriptingStandIn.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/baseclasses/Attributes.h"
#include "runtime/containers/VectorMap.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cstring>
#include <functional>
#include <utility>

PLX_CLASS_ATTRIBUTES(MonoBehaviour, TypeHandlesCachedScriptedObjInstantiationAttribute)
PLX_CLASS_ATTRIBUTES(MonoScript, HasNoReferencesAttribute)

PLX_IMPLEMENT_CLASS(MonoBehaviour, 114, kClassIsSealed)
PLX_IMPLEMENT_CLASS(MonoScript, 115, kClassNoFlags)
PLX_IMPLEMENT_CLASS(MonoManager, 116, kClassNoFlags)

namespace
{
// Sorted vector maps whose memory is counted under the script manager's label.
template <typename K, typename V>
using StandInMap = vector_map<K, V, std::less<K>, stl_allocator<std::pair<K, V>, kMemScriptManagerId>>;

struct ScriptData
{
    ScriptingClassPtr klass;
    int scriptType;
    bool isEditorScript;
};

struct ScriptingTables
{
    StandInMap<const MonoScript*, ScriptData> scripts;
    StandInMap<ScriptingClassPtr, MonoScript*> runtimeScripts;
    StandInMap<int, ScriptingClassPtr> behaviourClasses;
};

// Shared by every lookup and setter below.
RuntimeStatic<ScriptingTables> s_Tables(kMemScriptManager);
MonoScriptManager s_ScriptManager;

// A missing key yields a value-initialized result, which is null for the pointer-valued maps.
template <typename Map, typename K> typename Map::mapped_type Lookup(const Map& map, const K& key)
{
    auto it = map.find(key);
    return it != map.end() ? it->second : typename Map::mapped_type{};
}

// A null class gives an empty string; namespace "N" and name "C" give "N.C", and an empty
// namespace gives just "C".
core::string FullName(ScriptingClassPtr klass)
{
    core::string name(kMemString);
    if (klass == nullptr)
        return name;
    if (klass->nameSpace[0] != '\0')
    {
        name = klass->nameSpace;
        name += ".";
    }
    name += klass->name;
    return name;
}

// Game code's view of the behaviours and scripts: the components it passes are behaviours.
MonoBehaviour* AsBehaviour(Plenx::Component* behaviour)
{
    return static_cast<MonoBehaviour*>(behaviour);
}

Object* ScriptAsObject(MonoScript* script)
{
    return script;
}

const MonoBehaviour& AsConstBehaviour(const Plenx::Component& behaviour)
{
    return static_cast<const MonoBehaviour&>(behaviour);
}

ScriptingClassPtr BehaviourClass(const Plenx::Component& behaviour)
{
    return MonoBehaviourGetClass(AsConstBehaviour(behaviour));
}

void BehaviourSetScript(Plenx::Component& behaviour, MonoScript* script)
{
    MonoBehaviourSetScript(*AsBehaviour(&behaviour), script);
}

void BehaviourSetClass(Plenx::Component& behaviour, ScriptingClassPtr klass)
{
    MonoBehaviourSetClass(*AsBehaviour(&behaviour), klass);
}

core::string BehaviourFullClassName(const Plenx::Component& behaviour)
{
    return MonoBehaviourGetScriptFullClassName(AsConstBehaviour(behaviour));
}

bool BehaviourDidDestroyNotification(const Plenx::Component& behaviour)
{
    return AsConstBehaviour(behaviour).GetDidDestroyNotification();
}

MonoScript* RuntimeScriptOfClass(ScriptingClassPtr klass)
{
    return GetScriptingManager().FindRuntimeScript(klass);
}

MonoScript* RuntimeScriptNamed(const core::string& className)
{
    return GetScriptingManager().FindRuntimeScript(className);
}

// Aggregate initialization is positional, so these entries must keep the member order of
// ScriptBehaviourHooks.
constexpr ScriptBehaviourHooks kScriptBehaviourHooks = {
    &AsBehaviour,
    &ScriptAsObject,
    &BehaviourClass,
    &BehaviourSetScript,
    &BehaviourSetClass,
    &BehaviourFullClassName,
    &BehaviourDidDestroyNotification,
    &GetScriptClass,
    &GetScriptType,
    &GetScriptIsEditorScript,
    &RuntimeScriptOfClass,
    &RuntimeScriptNamed,
};
} // namespace

void MonoBehaviour::InitializeClass()
{
    SetScriptBehaviourHooks(&kScriptBehaviourHooks);
}

void MonoBehaviour::CleanupClass()
{
    SetScriptBehaviourHooks(nullptr);
}

// Replaces any earlier data for the script but leaves its runtime registration keyed by the old
// class.
void SetMonoScriptDataStandIn(MonoScript& script, ScriptingClassPtr klass, int scriptType, bool isEditorScript)
{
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

// Linear scan comparing only the short class name, not the namespace, so when two classes share a
// name the first one met in key order wins.
MonoScript* MonoScriptManager::FindRuntimeScript(const core::string& className) const
{
    for (const auto& entry : s_Tables->runtimeScripts)
        if (std::strcmp(entry.first->name, className.c_str()) == 0)
            return entry.second;
    return nullptr;
}

// A script with no class is skipped, and a second script with the same class replaces the first.
void MonoScriptManager::RegisterRuntimeScriptStandIn(MonoScript& script)
{
    if (ScriptingClassPtr klass = GetScriptClass(script))
        s_Tables->runtimeScripts[klass] = &script;
}

MonoScriptManager& GetScriptingManager()
{
    return s_ScriptManager;
}

void MonoBehaviourSetScript(MonoBehaviour& behaviour, MonoScript* script)
{
    MonoBehaviourSetClass(behaviour, script != nullptr ? GetScriptClass(*script) : nullptr);
}

// The class is recorded before the constructor runs, so a constructor that asks for the
// behaviour's class sees the new one; a null class is stored too and clears the old entry.
void MonoBehaviourSetClass(MonoBehaviour& behaviour, ScriptingClassPtr klass)
{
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

// A null behaviour gives null; otherwise the answer comes from the behaviour's recorded class.
ScriptingArrayPtr RequiredComponentsOf(MonoBehaviour* behaviour)
{
    return behaviour != nullptr ? RequiredComponentsOf(MonoBehaviourGetClass(*behaviour)) : nullptr;
}
