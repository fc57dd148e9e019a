#pragma once
// Stand-in for the 3D physics module until it lands: the collider components as registered
// classes with the fields the object model reads ("m_Material", the mesh collider's
// "m_Mesh"), their shape values, and an implementation of the module's interface
// (runtime/interfaces/IPhysics.h) with the one operation the primitive creation calls and
// meshes' cooked meshes, which it never makes (no physics library: baked bytes are dropped); and
// the physics manager's hook that the housekeeping after a scene load calls, the manager's
// awakening once the new scene is in, which only appends its name to the stand-ins' call log
// (runtime/core/callbacks/StandInCallLog.h). The object model finds these classes by name.
// The physics module replaces them (keeping their names, bases and fields) and installs its
// own interface; the callers keep these names. Main thread only.

#include "runtime/baseclasses/Component.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/math/Vector3f.h"

class Collider : public Plenx::Component
{
    PLX_DECLARE_OBJECT(Collider, Plenx::Component)
    PLX_DECLARE_SERIALIZE()
    Collider(MemLabelId label, ObjectCreationMode mode);

    void Reset() override;

    // The physic material; null for the default one.
    PPtr<Object> m_Material;
    bool m_IsTrigger;
};

class BoxCollider : public Collider
{
    PLX_DECLARE_OBJECT(BoxCollider, Collider)
    PLX_DECLARE_SERIALIZE()
    BoxCollider(MemLabelId label, ObjectCreationMode mode);

    void Reset() override;

    Vector3f m_Size;
    Vector3f m_Center;
};

class SphereCollider : public Collider
{
    PLX_DECLARE_OBJECT(SphereCollider, Collider)
    PLX_DECLARE_SERIALIZE()
    SphereCollider(MemLabelId label, ObjectCreationMode mode);

    void Reset() override;

    float m_Radius;
    Vector3f m_Center;
};

class CapsuleCollider : public Collider
{
    PLX_DECLARE_OBJECT(CapsuleCollider, Collider)
    PLX_DECLARE_SERIALIZE()
    CapsuleCollider(MemLabelId label, ObjectCreationMode mode);

    void Reset() override;

    float GetHeight() const { return m_Height; }
    float GetRadius() const { return m_Radius; }

    float m_Radius;
    float m_Height;
    int m_Direction;
    Vector3f m_Center;
};

class MeshCollider : public Collider
{
    PLX_DECLARE_OBJECT(MeshCollider, Collider)
    PLX_DECLARE_SERIALIZE()
    MeshCollider(MemLabelId label, ObjectCreationMode mode);

    void Reset() override;

    PPtr<Object> m_Mesh;
    bool m_Convex;
};

// Registers the collider classes with the type registry (between the core classes'
// registration and the type-index build), gives the box and mesh colliders their direct
// reference walk in the collection of unused assets, and installs the stand-in interface
// in the module interface registry (GetIPhysics).
void RegisterPhysicsStandInClasses();

// The physics manager's awakening after a scene load.
void PhysicsManagerAwakeFromLoad();
