/*
 * Registers the Mesh and MeshFilter classes and records each filter's shared mesh in a map from
 * the filter's instance ID to the mesh's. The map is a function-local static, so it exists from
 * its first use. MeshFilter's class set-up hooks primitive creation to AssignPrimitiveMesh, and
 * its clean-up unhooks it.
 */
#include "runtime/graphics/mesh/MeshesStandIn.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/baseclasses/Attributes.h"
#include "runtime/gamecode/GameObjectCreation.h"

#include <map>
#include <utility>

PLX_CLASS_ATTRIBUTES(Mesh, HasNoReferencesAttribute)

PLX_IMPLEMENT_CLASS(MeshFilter, 33, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Mesh, 43, kClassNoFlags)

namespace
{
std::map<int, int, std::less<int>, stl_allocator<std::pair<const int, int>, kMemResourceId>>& SharedMeshes()
{
    static std::map<int, int, std::less<int>, stl_allocator<std::pair<const int, int>, kMemResourceId>> s_Meshes;
    return s_Meshes;
}

// A primitive's mesh filter takes the built-in mesh that was found for it.
void AssignPrimitiveMesh(Plenx::Component& filter, Object* mesh)
{
    MeshFilterStandIn::SetSharedMesh(static_cast<MeshFilter&>(filter), static_cast<Mesh*>(mesh));
}
} // namespace

void MeshFilter::InitializeClass()
{
    SetPrimitiveMeshAssigner(AssignPrimitiveMesh);
}

void MeshFilter::CleanupClass()
{
    SetPrimitiveMeshAssigner(nullptr);
}

void MeshFilterStandIn::SetSharedMesh(MeshFilter& filter, Mesh* mesh)
{
    // A null mesh is stored as 0, the same value GetSharedMeshID returns for a filter never set; a
    // later call overwrites the entry.
    SharedMeshes()[filter.GetInstanceID()] = mesh != nullptr ? mesh->GetInstanceID() : 0;
}

int MeshFilterStandIn::GetSharedMeshID(const MeshFilter& filter)
{
    const auto it = SharedMeshes().find(filter.GetInstanceID());
    return it != SharedMeshes().end() ? it->second : 0;
}

void MeshFilterStandIn::ClearSharedMeshes()
{
    SharedMeshes().clear();
}
