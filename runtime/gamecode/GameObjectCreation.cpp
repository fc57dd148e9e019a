/*
 * Builds game objects from code. Each one gets a block of memory aligned to at least 16 bytes, is
 * constructed in place and registered with an instance ID. It is then reset, named and awakened,
 * optionally activated, and finally given the components named in a null-terminated list of class
 * names. Primitives are driven by a table indexed by kind. Their mesh lookup, mesh assignment and
 * material assignment go through function pointers that other modules install with the setters;
 * while a pointer is null, its step is skipped.
 */
#include "runtime/gamecode/GameObjectCreation.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/gamecode/GameObjectUtility.h"
#include "runtime/interfaces/IPhysics.h"
#include "runtime/interfaces/ModuleInterfaces.h"

#include <new>

namespace
{
// What happens to the collider once the mesh is set: capsule-shaped kinds get a capsule of
// height 2, the flat and box kinds reset their collider so that it fits the mesh.
enum ColliderAdjustment
{
    kKeepCollider,
    kCapsuleHeight,
    kResetCollider,
};

// One row per primitive kind. The collider is a class name handed to CreateGameObject, and the
// mesh is a name looked up among the built-in resources.
struct PrimitiveDescription
{
    const char* name;
    const char* collider;
    const char* mesh;
    ColliderAdjustment adjustment;
};

// Rows are indexed by the kind value, so their order must match PrimitiveType: Sphere is 0 and
// Quad is 5.
const PrimitiveDescription kPrimitives[] = {
    {"Sphere", "SphereCollider", "New-Sphere.fbx", kKeepCollider},
    {"Capsule", "CapsuleCollider", "New-Capsule.fbx", kCapsuleHeight},
    {"Cylinder", "CapsuleCollider", "New-Cylinder.fbx", kCapsuleHeight},
    {"Cube", "BoxCollider", "Cube.fbx", kResetCollider},
    {"Plane", "MeshCollider", "New-Plane.fbx", kResetCollider},
    {"Quad", "MeshCollider", "Quad.fbx", kResetCollider},
};
// Six rows give 6, so the valid kinds are 0 to 5.
constexpr int kPrimitiveCount = static_cast<int>(sizeof(kPrimitives) / sizeof(kPrimitives[0]));

// Null until its setter runs. Each use checks for null first, so a missing hook skips its step
// instead of failing.
BuiltinResourceLookup s_BuiltinResources = nullptr;
PrimitiveMeshAssigner s_MeshAssigner = nullptr;
PrimitiveMaterialAssigner s_MaterialAssigner = nullptr;

// The colliders belong to the 3D physics module, the mesh filter, the mesh and the renderer
// to the libraries above: their classes are found by name.
Plenx::Component* QueryComponentOfClass(const GameObject& go, const char* className)
{
    const Plenx::Type* type = RTTI::FindTypeByName(className);
    return type != nullptr ? go.QueryComponentByType(type) : nullptr;
}

GameObject* NewGameObject()
{
    // Takes the larger of the type's own alignment and 16; a GameObject aligned to 8, for example,
    // gets 16.
    constexpr std::size_t kAlign = alignof(GameObject) > 16 ? alignof(GameObject) : 16;
    void* block = malloc_internal(sizeof(GameObject), kAlign, kMemBaseObject, kAllocateOptionNone, __FILE__, __LINE__);
    // Constructed in place in the block just allocated, under the same memory label.
    GameObject* go = new (block) GameObject(kMemBaseObject, kProduceOnMainThread);
    // The instance ID is assigned only after construction, once the object is fully built.
    Object::AllocateAndAssignInstanceID(go);
    return go;
}
} // namespace

GameObject* CreateGameObjectWithVAList(const core::string& name, const char* firstComponent, va_list list)
{
    GameObject* go = NewGameObject();
    ActivateGameObject(*go, name);
    AddComponentsFromVAList(*go, firstComponent, list);
    return go;
}

GameObject* CreateGameObject(const core::string& name, const char* firstComponent, ...)
{
    va_list list;
    va_start(list, firstComponent);
    GameObject* go = CreateGameObjectWithVAList(name, firstComponent, list);
    va_end(list);
    return go;
}

// The hide flags are set before the reset, naming and component additions, so that everything
// added afterwards sees them.
GameObject* CreateGameObjectWithHideFlags(const core::string& name, bool activate, HideFlags flags,
                                          const char* firstComponent, ...)
{
    GameObject* go = NewGameObject();
    go->SetHideFlags(flags);
    SetNameAndResetGameObject(*go, name);
    if (activate)
        go->Activate();
    va_list list;
    va_start(list, firstComponent);
    AddComponentsFromVAList(*go, firstComponent, list);
    va_end(list);
    return go;
}

void ActivateGameObject(GameObject& go, const core::string& name)
{
    SetNameAndResetGameObject(go, name);
    go.Activate();
}

void SetNameAndResetGameObject(GameObject& go, const core::string& name)
{
    // The reset comes first and the awake last, so the awake runs with the name already set.
    go.Reset();
    go.SetName(name.c_str());
    go.AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}

void SmartResetObject(Object& object)
{
    object.Reset();
    object.SmartReset();
    object.AwakeFromLoad(kDefaultAwakeFromLoad);
}

void SetBuiltinResourceLookup(BuiltinResourceLookup lookup)
{
    s_BuiltinResources = lookup;
}

void SetPrimitiveMeshAssigner(PrimitiveMeshAssigner assigner)
{
    s_MeshAssigner = assigner;
}

void SetPrimitiveMaterialAssigner(PrimitiveMaterialAssigner assigner)
{
    s_MaterialAssigner = assigner;
}

const char* GetPrimitiveName(int kind)
{
    // Rejects values on both sides; -1 and 6, for example, each give null.
    return kind >= 0 && kind < kPrimitiveCount ? kPrimitives[kind].name : nullptr;
}

GameObject* CreatePrimitive(int kind)
{
    const char* name = GetPrimitiveName(kind);
    // An unknown kind returns null without creating anything.
    return name != nullptr ? CreatePrimitive(core::string(name), kind) : nullptr;
}

GameObject* CreatePrimitive(const core::string& name, int kind)
{
    if (kind < 0 || kind >= kPrimitiveCount)
        return nullptr;
    const PrimitiveDescription& primitive = kPrimitives[kind];
    // The list ends with nullptr. The collider class comes from the row, so a Cube (kind 3) gets a
    // BoxCollider.
    GameObject* go = CreateGameObject(name, "MeshFilter", primitive.collider, "MeshRenderer", nullptr);

    const Plenx::Type* meshType = RTTI::FindTypeByName("Mesh");
    // Null when the lookup is not installed or no Mesh type is registered. It is still passed to
    // the assigner, which then receives a null mesh.
    Object* resource = s_BuiltinResources != nullptr && meshType != nullptr
                           ? s_BuiltinResources(meshType, core::string(primitive.mesh))
                           : nullptr;
    if (Plenx::Component* filter = QueryComponentOfClass(*go, "MeshFilter"))
        if (s_MeshAssigner != nullptr)
            s_MeshAssigner(*filter, resource);

    if (primitive.adjustment == kCapsuleHeight)
    {
        Plenx::Component* capsule = QueryComponentOfClass(*go, "CapsuleCollider");
        if (capsule != nullptr && GetIPhysics() != nullptr)
            GetIPhysics()->CapsuleColliderSetHeight(*capsule, 2.0f);
    }
    else if (Plenx::Component* collider =
                 primitive.adjustment == kResetCollider ? QueryComponentOfClass(*go, "Collider") : nullptr)
    {
        // Runs after the mesh has been assigned, so that the collider's reset can fit it to the
        // new mesh; this is the same sequence as SmartResetObject. Sphere rows reach neither
        // branch and keep their collider as added.
        collider->Reset();
        collider->SmartReset();
        collider->AwakeFromLoad(kDefaultAwakeFromLoad);
    }

    // The material is assigned last, once the renderer exists with the rest of the object in
    // place.
    if (Plenx::Component* renderer = QueryComponentOfClass(*go, "Renderer"))
        if (s_MaterialAssigner != nullptr)
            s_MaterialAssigner(*renderer);
    return go;
}
