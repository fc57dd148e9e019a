#pragma once
// The table of the engine's own assets in the built-in resource file (default shaders,
// the default font, primitive meshes, GUI skin textures, splash images, the skinning
// compute shader, script records of built-in managed types): for each its name, engine
// type and local identifier in that file, and the instance ID the persistent manager gives
// it. It owns none of the objects; they load on demand the first time they are asked for.
//
// One process-wide instance exists between the ordered start-up and shut-down callbacks.
// Its table is built once during engine graphics start and only read afterwards; no lock
// (loading goes through the persistent manager and its own locking).

#include "runtime/baseclasses/RTTI.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"

#include <cstdint>

class Object;

class BuiltinResourceManager
{
public:
    struct Resource
    {
        // A fixed text of the program, not owned.
        const char* name;
        const Plenx::Type* type;
        std::int64_t fileID;
        std::int32_t instanceID;
    };

    // The path under which the built-in resource file is known to the persistent manager;
    // engine start maps it to the file in the application bundle.
    static constexpr const char* kResourcePath = "Library/plenx default resources";

    BuiltinResourceManager();

    static void StaticInitialize(void* userData = nullptr);
    static void StaticDestroy(void* userData = nullptr);

    // Sets the resource path, registers every built-in resource of the classes this program
    // has and sorts the table. Once, before the default shaders are loaded.
    void InitializeResources();
    // Append one row before the table is sorted, asking the persistent manager for its
    // instance ID at once.
    void RegisterResource(std::int64_t fileID, const char* name, const Plenx::Type* type);
    void RegisterShader(std::int64_t fileID, const char* name);
    void RegisterBuiltinScript(std::int64_t fileID, const char* name);
    int RegisterResourceInternal(std::int64_t fileID, const char* name, const Plenx::Type* type);

    // The row's instance ID for exactly this name and type, or 0 (a null type finds
    // nothing).
    int GetResourceInstanceID(const Plenx::Type* type, const core::string& name) const;
    // The loaded object of the row, or null with the error "The resource <name> could not
    // be loaded from the resource file!"; nothing is cached, so a later call tries again.
    Object* GetResource(const Plenx::Type* type, const core::string& name) const;
    template <class T> T* GetResource(const core::string& name) const
    {
        return static_cast<T*>(GetResource(TypeOf<T>(), name));
    }

    // Destroys every built-in object that is loaded and empties the table.
    void DestroyAllResources();

    const core::string& GetResourcePath() const { return m_ResourcePath; }
    const dynamic_array<Resource>& GetResources() const { return m_Resources; }

private:
    dynamic_array<Resource> m_Resources;
    core::string m_ResourcePath;
};

// Null outside the ordered start-up and shut-down callbacks.
BuiltinResourceManager* GetBuiltinResourceManager();

// The script-facing lookup: the managed wrapper of the resource of that path whose class
// is the requested managed class or derives from it, or null. An empty path raises an
// argument exception ("Invalid path") before any lookup.
ScriptingObjectPtr GetScriptingBuiltinResource(ScriptingSystemTypeObjectPtr type, const core::string& path);
ScriptingObjectPtr GetScriptingBuiltinResourceFromManager(const BuiltinResourceManager& manager,
                                                          ScriptingSystemTypeObjectPtr type, const core::string& path);
