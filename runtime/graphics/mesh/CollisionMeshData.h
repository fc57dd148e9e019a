#pragma once
// A mesh's cache of cooked physics meshes: one triangle mesh and one convex mesh, each made
// on first use through the physics module's interface (GetIPhysics) or from the baked bytes
// of the mesh's stored record, and handed back to the module (never freed here) when the
// cache is cleaned up or replaced. Without a physics module nothing is cooked and the baked
// bytes are read and dropped. Cooking may run on the loading thread; everything else on the
// main thread.

#include "runtime/containers/DynamicArray.h"
#include "runtime/serialize/SerializationFlags.h"

#include <cstdint>

class Mesh;
class PhysicsMesh;

class CollisionMeshData
{
public:
    CollisionMeshData() = default;
    CollisionMeshData(const CollisionMeshData&) = delete;
    CollisionMeshData& operator=(const CollisionMeshData&) = delete;
    ~CollisionMeshData() { Cleanup(); }

    // Cooks what the mesh's usage flags ask for (0x4 triangles, 0x2 convex) and is not
    // cooked yet. Loading thread.
    void AwakeFromLoadThreaded(Mesh& mesh);
    // Hands both cooked meshes back to the physics module.
    void Cleanup();
    // The cooked mesh, cooked now when there is none (the changed flag tells colliders
    // whether it still matches the geometry).
    PhysicsMesh* GetSharedNxMesh(Mesh& mesh);
    PhysicsMesh* GetSharedNxConvexMesh(Mesh& mesh);
    // Marks cooked meshes as out of date; nothing when none is cooked.
    void VertexDataHasChanged();
    bool HasChanged() const { return m_Changed; }
    PhysicsMesh* GetCookedTriangleMesh() const { return m_TriangleMesh; }
    PhysicsMesh* GetCookedConvexMesh() const { return m_ConvexMesh; }

    // "m_BakedConvexCollisionMesh" and "m_BakedTriangleCollisionMesh", each aligned: read into
    // temporaries and cooked, written empty.
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        dynamic_array<std::uint8_t> convex(kMemTempAlloc);
        dynamic_array<std::uint8_t> triangles(kMemTempAlloc);
        transfer.Transfer(convex, "m_BakedConvexCollisionMesh", kHiddenFieldMeta);
        transfer.Align();
        transfer.Transfer(triangles, "m_BakedTriangleCollisionMesh", kHiddenFieldMeta);
        transfer.Align();
        if (transfer.IsReading())
            StoreBakedMeshes(convex, triangles);
    }

private:
    void StoreBakedMeshes(const dynamic_array<std::uint8_t>& convex, const dynamic_array<std::uint8_t>& triangles);
    static void Replace(PhysicsMesh*& slot, PhysicsMesh* cooked);

    PhysicsMesh* m_TriangleMesh = nullptr;
    PhysicsMesh* m_ConvexMesh = nullptr;
    bool m_Changed = false;
};
