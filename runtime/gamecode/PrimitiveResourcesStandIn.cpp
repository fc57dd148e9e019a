/*
 * Keeps one function-local static state holding instance IDs, not pointers: two ordered maps and a
 * default material ID. Setters write entries, getters look them up and give 0 for a missing key,
 * and ClearPrimitiveResourcesStandIn empties everything.
 */
#include "runtime/gamecode/PrimitiveResourcesStandIn.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/baseclasses/RegisteredClassesStandIn.h"

#include <map>
#include <utility>

namespace
{
struct StandInState
{
    // A null mesh is stored as 0, so it reads back like a filter that was never set.
    std::map<int, int, std::less<int>, stl_allocator<std::pair<const int, int>, kMemResourceId>> sharedMeshes;
    // Keyed by (renderer instance ID, slot); setting the same slot again overwrites it.
    std::map<std::pair<int, int>, int, std::less<std::pair<int, int>>,
             stl_allocator<std::pair<const std::pair<int, int>, int>, kMemResourceId>>
        materials;
    int defaultMaterial = 0;
};

StandInState& State()
{
    // Built on first use, so callers running during other files' static initialisation still find
    // it.
    static StandInState s_State;
    return s_State;
}
} // namespace

void MeshFilterStandIn::SetSharedMesh(MeshFilter& filter, Mesh* mesh)
{
    State().sharedMeshes[filter.GetInstanceID()] = mesh != nullptr ? mesh->GetInstanceID() : 0;
}

int MeshFilterStandIn::GetSharedMeshID(const MeshFilter& filter)
{
    const auto it = State().sharedMeshes.find(filter.GetInstanceID());
    return it != State().sharedMeshes.end() ? it->second : 0;
}

void RendererStandIn::SetMaterial(Renderer& renderer, int materialInstanceID, int slot)
{
    State().materials[std::make_pair(renderer.GetInstanceID(), slot)] = materialInstanceID;
}

int RendererStandIn::GetMaterialID(const Renderer& renderer, int slot)
{
    const auto it = State().materials.find(std::make_pair(renderer.GetInstanceID(), slot));
    return it != State().materials.end() ? it->second : 0;
}

Material* MaterialStandIn::GetDefaultMaterial()
{
    // Resolves the stored ID on each call: null when IDToPointer finds no object or the object is
    // not a Material.
    Object* object = Object::IDToPointer(State().defaultMaterial);
    return object != nullptr && object->Is<Material>() ? static_cast<Material*>(object) : nullptr;
}

void MaterialStandIn::SetDefaultMaterial(Material* material)
{
    State().defaultMaterial = material != nullptr ? material->GetInstanceID() : 0;
}

void ClearPrimitiveResourcesStandIn()
{
    StandInState& state = State();
    state.sharedMeshes.clear();
    state.materials.clear();
    state.defaultMaterial = 0;
}
