#pragma once
// The 3D physics module's interface as the rest of the engine calls it, reached through
// GetIPhysics (null when the player has no physics module); the module implements it.
// Main thread unless an operation says otherwise.

#include <cstdint>

class Mesh;
// A cooked physics mesh, the module's own object; the rest of the engine only holds it.
class PhysicsMesh;

namespace Plenx
{
class Component;
}

class IPhysics
{
public:
    virtual ~IPhysics() = default;
    // Sets the height of a capsule collider (a component of the module's CapsuleCollider
    // class, which callers find by name); the module clamps it and rebuilds the shape.
    virtual void CapsuleColliderSetHeight(Plenx::Component& capsuleCollider, float height) = 0;

    // Cooked meshes, which meshes keep for their colliders. A mesh's baked bytes (convex or
    // triangle) as a cooked mesh; null when the module refuses them. Any thread.
    virtual PhysicsMesh* CreateNxMeshFromNxStream(bool convex, const void* data, std::uint32_t size) = 0;
    // Cooks the mesh's geometry, untransformed, into a convex or triangle mesh; null when it
    // cannot. Any thread that may read the mesh.
    virtual PhysicsMesh* CookNxMesh(Mesh& mesh, bool convex) = 0;
    // Gives up the mesh's hold on a cooked mesh; the module keeps it while colliders use it.
    virtual void ReleaseNxMesh(PhysicsMesh* mesh) = 0;
};
