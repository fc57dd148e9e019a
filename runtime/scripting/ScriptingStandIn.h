#pragma once
// Stand-in for the scripting runtime's engine classes and the script services of game
// objects until the scripting runtime lands: the script behaviour (MonoBehaviour), which
// joins no update manager and remembers that its destroy notification ran, so that
// destroying it again from within that notification is refused; the script asset
// (MonoScript) and what it holds about its class; the scripting manager (MonoManager) and
// its lookup of the runtime script of a class; binding a script behaviour to its script or
// class and the components its class requires. Game code reaches them through its script
// hooks (runtime/gamecode/ScriptBehaviourHooks.h), which MonoBehaviour's class installs
// when it is initialised. Replaced when the scripting runtime lands; callers keep these
// names.
//
// Without a managed runtime the per-object data the real runtime keeps inside its objects
// lives in side tables that the runtime's shut-down clears. Main thread only.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/TextAsset.h"
#include "runtime/containers/String.h"
#include "runtime/gamecode/Behaviour.h"
#include "runtime/gamecode/ScriptBehaviourHooks.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"

class MonoBehaviour : public Behaviour
{
    PLX_DECLARE_OBJECT(MonoBehaviour, Behaviour)
public:
    MonoBehaviour(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
    // Install and remove game code's script hooks.
    static void InitializeClass();
    static void CleanupClass();
    void AddToManager() override {}
    void RemoveFromManager() override {}
    void WillDestroyComponent() override
    {
        Behaviour::WillDestroyComponent();
        m_DidDestroyNotification = true;
    }
    bool GetDidDestroyNotification() const { return m_DidDestroyNotification; }

private:
    bool m_DidDestroyNotification = false;
};

class MonoScript : public TextAsset
{
    PLX_DECLARE_OBJECT(MonoScript, TextAsset)
    MonoScript(MemLabelId label, ObjectCreationMode mode) : TextAsset(label, mode) {}
};

class MonoManager : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(MonoManager, GlobalGameManager)
    MonoManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};

// ---- Script assets ---------------------------------------------------------------------

// What the asset holds about its class; a script with no entry has no class and code -1
// (the codes are MonoScriptType's).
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

// ---- Script behaviours -----------------------------------------------------------------

// Binds the behaviour to the script (its class, null without one) and builds its managed
// instance: the class's constructor runs and may destroy the behaviour.
void MonoBehaviourSetScript(MonoBehaviour& behaviour, MonoScript* script);
void MonoBehaviourSetClass(MonoBehaviour& behaviour, ScriptingClassPtr klass);
ScriptingClassPtr MonoBehaviourGetClass(const MonoBehaviour& behaviour);
// The bound class's full name ("namespace.name"), empty without one.
core::string MonoBehaviourGetScriptFullClassName(const MonoBehaviour& behaviour);

// The component types the behaviour's class requires on its game object, or null.
ScriptingArrayPtr RequiredComponentsOf(MonoBehaviour* behaviour);
