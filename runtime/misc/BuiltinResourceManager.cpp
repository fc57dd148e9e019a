/*
 * Owns the table of engine objects built into the resource file. InitializeResources resolves each
 * row's class by name and skips classes this program lacks. It then turns each file ID into an
 * instance ID through the persistent manager and sorts the rows by name and then by persistent
 * type ID. Lookups binary-search that order and load the object only when it is asked for; the
 * game code's primitive lookup and the script calls both go through GetResource. The one manager
 * of the process is created and destroyed by the runtime initialize and cleanup callbacks.
 */
#include "runtime/misc/BuiltinResourceManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/gamecode/GameObjectCreation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Null before StaticInitialize and after StaticDestroy; GetBuiltinResourceManager returns it
// unchanged.
BuiltinResourceManager* s_Manager = nullptr;
RegisterRuntimeInitializeAndCleanup s_ManagerCallbacks(BuiltinResourceManager::StaticInitialize,
                                                       BuiltinResourceManager::StaticDestroy, 0);

struct BuiltinResourceRow
{
    // Combined with m_ResourcePath, this local ID within the resource file yields the object's
    // instance ID.
    std::int64_t fileID;
    const char* className;
    const char* name;
};

// The objects built into the resource file, under the names they were built with (the
// misspelt slider name included), in registration order.
// clang-format off
const BuiltinResourceRow kBuiltinResources[] = {
    {17, "Shader", "Internal-ErrorShader.shader"},
    {68, "Shader", "Internal-Clear.shader"},
    {69, "Shader", "Internal-Colored.shader"},
    {10001, "Texture2D", "Soft.psd"},
    {10100, "Material", "Arial.ttf"},
    {10101, "Shader", "Font.shader"},
    {10102, "Font", "Arial.ttf"},
    {10103, "Texture2D", "Arial.ttf"},
    {10202, "Mesh", "Cube.fbx"},
    {10206, "Mesh", "New-Cylinder.fbx"},
    {10207, "Mesh", "New-Sphere.fbx"},
    {10208, "Mesh", "New-Capsule.fbx"},
    {10209, "Mesh", "New-Plane.fbx"},
    {10210, "Mesh", "Quad.fbx"},
    {10211, "Mesh", "icosphere.fbx"},
    {10212, "Mesh", "icosahedron.fbx"},
    {10213, "Mesh", "pyramid.fbx"},
    {10200, "Mesh", "Sphere.fbx"},
    {10203, "Mesh", "Cylinder.fbx"},
    {10204, "Mesh", "Plane.fbx"},
    {10205, "Mesh", "Capsule.fbx"},
    {10401, "Texture2D", "EscToExit_back.png"},
    {10402, "Texture2D", "EscToExit_text.png"},
    {10411, "Texture2D", "WarningSign.psd"},
    {10403, "Texture2D", "PlenxSplash-cube.png"},
    {10404, "Sprite", "PlenxSplash-cube.png"},
    {11000, "MonoBehaviour", "GameSkin/GameSkin.guiskin"},
    {11001, "Texture2D", "GameSkin/box.png"},
    {11002, "Texture2D", "GameSkin/button active.png"},
    {11003, "Texture2D", "GameSkin/button hover.png"},
    {11004, "Texture2D", "GameSkin/button on hover.png"},
    {11005, "Texture2D", "GameSkin/button on.png"},
    {11006, "Texture2D", "GameSkin/button.png"},
    {11007, "Texture2D", "GameSkin/horizontal scrollbar thumb.png"},
    {11008, "Texture2D", "GameSkin/horizontal scrollbar.png"},
    {11009, "Texture2D", "GameSkin/horizontalslider.png"},
    {11010, "Texture2D", "GameSkin/slider thumb active.png"},
    {11011, "Texture2D", "GameSkin/slider thumb.png"},
    {11012, "Texture2D", "GameSkin/slidert humb hover.png"},
    {11013, "Texture2D", "GameSkin/toggle active.png"},
    {11014, "Texture2D", "GameSkin/toggle hover.png"},
    {11015, "Texture2D", "GameSkin/toggle on hover.png"},
    {11016, "Texture2D", "GameSkin/toggle on.png"},
    {11017, "Texture2D", "GameSkin/toggle on active.png"},
    {11018, "Texture2D", "GameSkin/toggle.png"},
    {11019, "Texture2D", "GameSkin/vertical scrollbar thumb.png"},
    {11020, "Texture2D", "GameSkin/vertical scrollbar.png"},
    {11021, "Texture2D", "GameSkin/verticalslider.png"},
    {11022, "Texture2D", "GameSkin/window on.png"},
    {11023, "Texture2D", "GameSkin/window.png"},
    {11024, "Texture2D", "GameSkin/textfield.png"},
    {11025, "Texture2D", "GameSkin/textfield on.png"},
    {11026, "Texture2D", "GameSkin/textfield hover.png"},
    {11981, "MonoScript", "VisualContainerAsset"},
    {11982, "MonoScript", "IMGUIContainerAsset"},
    {11983, "MonoScript", "ButtonAsset"},
    {11984, "MonoScript", "ImageAsset"},
    {11985, "MonoScript", "LabelAsset"},
    {11986, "MonoScript", "PanelAsset"},
    {11987, "MonoScript", "RepeatButtonAsset"},
    {11988, "MonoScript", "ScrollerAsset"},
    {11989, "MonoScript", "ScrollerButtonAsset"},
    {11990, "MonoScript", "ScrollViewAsset"},
    {11991, "MonoScript", "SliderAsset"},
    {11992, "MonoScript", "TextFieldAsset"},
    {11993, "MonoScript", "ToggleAsset"},
    {11994, "MonoScript", "TemplateAsset"},
    {11996, "MonoScript", "VisualTreeAsset"},
    {11997, "MonoScript", "StyleSheet"},
    {11998, "MonoScript", "DeveloperConsole"},
    {12001, "MonoScript", "GUISkin"},
    {15000, "Texture2D", "VR/PlenxSplash-HolographicTrackingLoss.png"},
    {13312, "MonoScript", "Tile"},
    {13313, "MonoScript", "TileBase"},
    {17000, "ComputeShader", "internalskinning.compute"},
};
// clang-format on

std::int32_t PersistentIDOf(const Plenx::Type* type)
{
    // A null type sorts as -1, before any real ID.
    return type != nullptr ? type->GetPersistentTypeID() : -1;
}

// Name byte-wise, then persistent type ID.
bool RowLess(const char* name, std::int32_t typeID, const BuiltinResourceManager::Resource& row)
{
    // strcmp gives byte order, so upper case sorts before lower case; the three "Arial.ttf" rows
    // (Material, Font, Texture2D) are told apart by type ID.
    const int order = std::strcmp(name, row.name);
    return order != 0 ? order < 0 : typeID < PersistentIDOf(row.type);
}
} // namespace

BuiltinResourceManager::BuiltinResourceManager() : m_Resources(kMemResource), m_ResourcePath(kMemResource) {}

namespace
{
// The primitives of the game code take their meshes from the built-in resources.
Object* FindBuiltinResourceForGameCode(const Plenx::Type* type, const core::string& name)
{
    return GetBuiltinResourceManager()->GetResource(type, name);
}
} // namespace

void BuiltinResourceManager::StaticInitialize(void*)
{
    // The manager is built by placement new in an aligned block, so StaticDestroy has to call the
    // destructor explicitly and then free the block.
    void* block = PLX_MALLOC_ALIGNED(kMemResource, sizeof(BuiltinResourceManager), 16);
    s_Manager = new (block) BuiltinResourceManager();
    // Installed only after s_Manager is set, because the hook dereferences the global manager.
    SetBuiltinResourceLookup(&FindBuiltinResourceForGameCode);
}

void BuiltinResourceManager::StaticDestroy(void*)
{
    // Removed before the manager goes, so the game code cannot reach a destroyed manager through
    // the hook.
    SetBuiltinResourceLookup(nullptr);
    if (s_Manager == nullptr)
        return;
    s_Manager->~BuiltinResourceManager();
    PLX_FREE(kMemResource, s_Manager);
    s_Manager = nullptr;
}

BuiltinResourceManager* GetBuiltinResourceManager()
{
    return s_Manager;
}

void BuiltinResourceManager::InitializeResources()
{
    // Set before any registration, because RegisterResourceInternal resolves file IDs against this
    // path.
    m_ResourcePath.assign(kResourcePath);
    // The rows are not in name order (for example "New-Sphere.fbx" comes before "Sphere.fbx"),
    // which is why the list is sorted afterwards.
    for (const BuiltinResourceRow& row : kBuiltinResources)
    {
        // A class this program does not have (its module is not built in) has no rows.
        const Plenx::Type* type = RTTI::FindTypeByName(row.className, kCaseSensitive);
        if (type != nullptr)
            RegisterResource(row.fileID, row.name, type);
    }
    // Sorts by the same key that GetResourceInstanceID searches with; changing one without the
    // other breaks lookups.
    std::sort(m_Resources.begin(), m_Resources.end(),
              [](const Resource& a, const Resource& b) { return RowLess(a.name, PersistentIDOf(a.type), b); });
}

int BuiltinResourceManager::RegisterResourceInternal(std::int64_t fileID, const char* name, const Plenx::Type* type)
{
    // Only the instance ID is resolved here; the object itself is loaded later, by GetResource.
    const int instanceID = GetPersistentManager().GetInstanceIDFromPathAndFileID(m_ResourcePath, fileID);
    // Appends at the end; the binary search in GetResourceInstanceID expects the order that
    // InitializeResources sorts into.
    m_Resources.push_back(Resource{name, type, fileID, instanceID});
    return instanceID;
}

void BuiltinResourceManager::RegisterResource(std::int64_t fileID, const char* name, const Plenx::Type* type)
{
    (void)RegisterResourceInternal(fileID, name, type);
}

void BuiltinResourceManager::RegisterShader(std::int64_t fileID, const char* name)
{
    RegisterResource(fileID, name, RTTI::FindTypeByName("Shader", kCaseSensitive));
}

void BuiltinResourceManager::RegisterBuiltinScript(std::int64_t fileID, const char* name)
{
    RegisterResource(fileID, name, RTTI::FindTypeByName("MonoScript", kCaseSensitive));
}

int BuiltinResourceManager::GetResourceInstanceID(const Plenx::Type* type, const core::string& name) const
{
    // A null type finds nothing and gives 0, as a miss does.
    if (type == nullptr)
        return 0;
    const std::int32_t typeID = type->GetPersistentTypeID();
    const Resource* begin = m_Resources.data();
    const Resource* end = begin + m_Resources.size();
    // lower_bound gives the first row not less than the pair of name and type ID; the value
    // argument is ignored by the comparator.
    const Resource* found = std::lower_bound(begin, end, 0,
                                             [&](const Resource& row, int)
                                             {
                                                 const int order = std::strcmp(row.name, name.c_str());
                                                 return order != 0 ? order < 0 : PersistentIDOf(row.type) < typeID;
                                             });
    // lower_bound gives only a position, so the name is checked again, and the type pointer must
    // match exactly, which leaves out a row of another type with the same ID.
    if (found == end || found->type != type || std::strcmp(found->name, name.c_str()) != 0)
        return 0;
    return found->instanceID;
}

Object* BuiltinResourceManager::GetResource(const Plenx::Type* type, const core::string& name) const
{
    Object* object = PPtr<Object>(GetResourceInstanceID(type, name)).ForceLoadPtr();
    // The class check turns away an object of another class under that instance ID; a miss,
    // including instance ID 0, logs the error and gives null.
    if (object != nullptr && object->IsDerivedFrom(type))
        return object;
    ErrorString("The resource " + name + " could not be loaded from the resource file!");
    return nullptr;
}

void BuiltinResourceManager::DestroyAllResources()
{
    // Only objects that are loaded now are destroyed; the list is emptied, so lookups find nothing
    // until InitializeResources runs again.
    for (const Resource& row : m_Resources)
        if (Object* object = Object::IDToPointer(row.instanceID))
            DestroySingleObject(object);
    m_Resources.clear();
}

ScriptingObjectPtr GetScriptingBuiltinResourceFromManager(const BuiltinResourceManager& manager,
                                                          ScriptingSystemTypeObjectPtr type, const core::string& path)
{
    // An empty path raises an argument exception for the script instead of being looked up.
    if (path.empty())
        Scripting::RaiseArgumentException("Invalid path");
    // The managed class is mapped to an engine type for the lookup, and the wrapper's class is
    // checked again against the managed class that was asked for.
    ScriptingClassPtr requested = scripting_class_from_systemtypeinstance(type);
    Object* object = manager.GetResource(Scripting::GetTypeFromScriptingClass(requested), path);
    ScriptingObjectPtr wrapper = Scripting::ScriptingWrapperFor(object);
    if (wrapper != nullptr && scripting_class_is_subclass_of(scripting_object_get_class(wrapper), requested))
        return wrapper;
    // Null when the resource is missing or its wrapper is not of the requested class.
    return nullptr;
}

ScriptingObjectPtr GetScriptingBuiltinResource(ScriptingSystemTypeObjectPtr type, const core::string& path)
{
    // Needs the global manager, so it can only be called between StaticInitialize and
    // StaticDestroy.
    return GetScriptingBuiltinResourceFromManager(*GetBuiltinResourceManager(), type, path);
}
