/*
 * Holds the cooked physics meshes of one mesh. They are cooked through the physics module at load
 * time or on first request, or replaced by meshes built from baked bytes. Every pointer the class
 * drops goes through Replace, which hands it to the module. The changed flag is set only by
 * VertexDataHasChanged and cleared only by Cleanup; nothing here cooks a mesh again because of it.
 */
#include "runtime/graphics/mesh/CollisionMeshData.h"

#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/interfaces/IPhysics.h"
#include "runtime/interfaces/ModuleInterfaces.h"

// Releases the old mesh only when it differs from the new one, so storing the same pointer again
// keeps it alive. Without a physics module the slot is overwritten and the old pointer is not
// released.
void CollisionMeshData::Replace(PhysicsMesh*& slot, PhysicsMesh* cooked)
{
    // The module may still hold the earlier one for a collider; only it may free it.
    if (slot != nullptr && slot != cooked)
        if (IPhysics* physics = GetIPhysics())
            physics->ReleaseNxMesh(slot);
    slot = cooked;
}

// Nothing is cooked without a physics module. A slot that is already filled, for example from
// baked bytes, is kept rather than cooked again.
void CollisionMeshData::AwakeFromLoadThreaded(Mesh& mesh)
{
    IPhysics* physics = GetIPhysics();
    if (physics == nullptr)
        return;
    const std::uint32_t usage = static_cast<std::uint32_t>(mesh.GetMeshUsageFlags());
    if ((usage & kMeshUsageFlagMeshCollision) != 0 && m_TriangleMesh == nullptr)
        m_TriangleMesh = physics->CookNxMesh(mesh, false);
    if ((usage & kMeshUsageFlagConvexCollision) != 0 && m_ConvexMesh == nullptr)
        m_ConvexMesh = physics->CookNxMesh(mesh, true);
}

void CollisionMeshData::Cleanup()
{
    Replace(m_TriangleMesh, nullptr);
    Replace(m_ConvexMesh, nullptr);
    // Cleared because no cooked mesh is left for the flag to describe.
    m_Changed = false;
}

PhysicsMesh* CollisionMeshData::GetSharedNxMesh(Mesh& mesh)
{
    if (m_TriangleMesh == nullptr)
        if (IPhysics* physics = GetIPhysics())
            m_TriangleMesh = physics->CookNxMesh(mesh, false);
    return m_TriangleMesh;
}

PhysicsMesh* CollisionMeshData::GetSharedNxConvexMesh(Mesh& mesh)
{
    if (m_ConvexMesh == nullptr)
        if (IPhysics* physics = GetIPhysics())
            m_ConvexMesh = physics->CookNxMesh(mesh, true);
    return m_ConvexMesh;
}

void CollisionMeshData::VertexDataHasChanged()
{
    // With nothing cooked there is nothing to go stale, and the next request cooks from the
    // current vertices anyway.
    if (m_TriangleMesh != nullptr || m_ConvexMesh != nullptr)
        m_Changed = true;
}

// Only a non-empty byte block replaces its slot. An empty block keeps whatever is already cooked.
void CollisionMeshData::StoreBakedMeshes(const dynamic_array<std::uint8_t>& convex,
                                         const dynamic_array<std::uint8_t>& triangles)
{
    IPhysics* physics = GetIPhysics();
    if (physics == nullptr)
        return;
    if (!convex.empty())
        Replace(m_ConvexMesh,
                physics->CreateNxMeshFromNxStream(true, convex.data(), static_cast<std::uint32_t>(convex.size())));
    if (!triangles.empty())
        Replace(m_TriangleMesh, physics->CreateNxMeshFromNxStream(false, triangles.data(),
                                                                  static_cast<std::uint32_t>(triangles.size())));
}
