#pragma once
// The module registry. The engine is divided into modules (audio, physics, animation, user
// interface...); each announces itself through one function, RegisterModule_<Name>, that
// hands the manager three functions: the registration of its script internal calls, its
// initialisation and its clean-up. Engine start, the script bindings and engine shut-down
// then run all modules' functions of one kind at once, in registration order. Every module
// is linked into the player and registered from one hand-kept table
// (RegisterStaticallyLinkedModules), never from static objects that register themselves,
// which a static library would drop at link time.
//
// One manager per runtime: made on the first Get, freed by the ordered shut-down. Used on
// the main thread during start-up and shut-down only.

#include "runtime/core/callbacks/CallbackArray.h"

class ModuleManager
{
public:
    typedef void (*ModuleCallback)();
    typedef void (*ManagerInitCallback)(ModuleManager& manager);

    // The manager, made empty on first use.
    static ModuleManager& Get();

    // Once: registers the statically linked modules, runs the ordered start-up callbacks
    // (for what the modules registered there), then the manager-init list. Later calls do
    // nothing.
    void Load();
    bool IsLoaded() const { return m_Loaded; }

    // What RegisterModule_<Name> does: the internal-call registration, the initialise and
    // the clean-up function, each into its list; a full list refuses with its logged error.
    void RegisterModule(ModuleCallback registerICalls, ModuleCallback initialize, ModuleCallback cleanup);
    void AddInitCallback(ManagerInitCallback callback) { m_InitCallbacks.Register(callback); }

    // Engine start invokes the initialise list, the script bindings the internal-call list
    // and engine shut-down the clean-up list.
    CallbackArray m_RegisterICallsCallbacks;
    CallbackArray m_InitializeCallbacks;
    CallbackArray m_CleanupCallbacks;
    CallbackArray1<ModuleManager&> m_InitCallbacks;

private:
    bool m_Loaded = false;
};

// Calls every linked module's RegisterModule_<Name>, in the fixed order of the table.
void RegisterStaticallyLinkedModules();

// The table behind RegisterStaticallyLinkedModules: every module of the player in
// registration order; modules not linked into this build have no function yet.
struct StaticallyLinkedModule
{
    const char* name;
    void (*registerModule)();
};
// kStaticallyLinkedModuleCount entries.
extern const StaticallyLinkedModule kStaticallyLinkedModules[];
inline constexpr int kStaticallyLinkedModuleCount = 48;

// A module whose library uses this registry cannot be linked by it, so its table entry
// is null and the start-up list that sees every library (class registration, which loads
// the manager) binds the module's registration to the entry by name before the load.
// Binding is process-wide, like the table: it says what is linked in. False, logged, for
// a name the table lacks or an entry that already has another function. Main thread.
[[nodiscard]] bool BindStaticallyLinkedModule(const char* name, void (*registerModule)());
// The function RegisterStaticallyLinkedModules calls for an entry: the table's own, else
// the bound one; null for a module not linked in.
void (*GetStaticallyLinkedModuleRegistration(int index))();
