#pragma once
// The 3D physics module's interface as the rest of the engine calls it, reached through
// GetIPhysics (null when the player has no physics module); the module implements it.
// Main thread.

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
};
