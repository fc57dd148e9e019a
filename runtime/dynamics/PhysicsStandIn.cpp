/*
 * Defines the collider classes: each resets and transfers its shape fields after the base
 * collider's material and trigger flag, and registers under its own persistent type ID. An
 * IPhysics implementation clamps capsule heights and never produces physics meshes.
 * Direct-reference functions let the unused-asset collection see the mesh and box colliders'
 * references without a transfer. RegisterPhysicsStandInClasses ties these together: it registers
 * the five classes, attaches both reference walks and installs the interface.
 */
#include "runtime/dynamics/PhysicsStandIn.h"

#include "runtime/baseclasses/ClassRegistration.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/core/callbacks/StandInCallLog.h"
#include "runtime/gamecode/GarbageCollectSharedAssets.h"
#include "runtime/interfaces/IPhysics.h"
#include "runtime/interfaces/ModuleInterfaces.h"

// ---- Collider ----------------------------------------------------------------------------

Collider::Collider(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode), m_IsTrigger(false)
{
}

void Collider::Reset()
{
    // Base reset first, then this class's defaults; every subclass keeps the same order, so its
    // own defaults are applied last.
    Super::Reset();
    m_Material = PPtr<Object>();
    m_IsTrigger = false;
}

template <class TransferFunction> void Collider::Transfer(TransferFunction& transfer)
{
    // The base fields come first, so every subclass's transfer begins with the component's data,
    // then m_Material and m_IsTrigger.
    Super::Transfer(transfer);
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_IsTrigger, "m_IsTrigger");
    // Pads after the one-byte trigger flag so that the fields a subclass transfers next start
    // aligned.
    transfer.Align();
}

// The explicit instantiations that follow cover binary write and read, PPtr remapping, type-tree
// generation and SafeBinaryRead.
PLX_IMPLEMENT_SERIALIZE(Collider)
template void Collider::Transfer(StreamedBinaryWrite<false>& transfer);
template void Collider::Transfer(StreamedBinaryRead<false>& transfer);
template void Collider::Transfer(RemapPPtrTransfer& transfer);
template void Collider::Transfer(GenerateTypeTreeTransfer& transfer);
template void Collider::Transfer(SafeBinaryRead& transfer);
// The physics module brings the persistent type IDs of its classes; the stand-in's lie in
// a range no core class uses.
PLX_IMPLEMENT_CLASS(Collider, 19101, kClassIsAbstract)

// ---- Box ---------------------------------------------------------------------------------

BoxCollider::BoxCollider(MemLabelId label, ObjectCreationMode mode)
    : Collider(label, mode), m_Size(Vector3f::one), m_Center(Vector3f::zero)
{
}

void BoxCollider::Reset()
{
    Super::Reset();
    m_Size = Vector3f::one;
    m_Center = Vector3f::zero;
}

template <class TransferFunction> void BoxCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Size, "m_Size");
    transfer.Transfer(m_Center, "m_Center");
}

PLX_IMPLEMENT_SERIALIZE(BoxCollider)
PLX_IMPLEMENT_CLASS(BoxCollider, 19102, kClassNoFlags)

// ---- Sphere ------------------------------------------------------------------------------

SphereCollider::SphereCollider(MemLabelId label, ObjectCreationMode mode)
    : Collider(label, mode), m_Radius(0.5f), m_Center(Vector3f::zero)
{
}

void SphereCollider::Reset()
{
    Super::Reset();
    m_Radius = 0.5f;
    m_Center = Vector3f::zero;
}

template <class TransferFunction> void SphereCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_Center, "m_Center");
}

PLX_IMPLEMENT_SERIALIZE(SphereCollider)
PLX_IMPLEMENT_CLASS(SphereCollider, 19103, kClassNoFlags)

// ---- Capsule -----------------------------------------------------------------------------

CapsuleCollider::CapsuleCollider(MemLabelId label, ObjectCreationMode mode)
    : Collider(label, mode), m_Radius(0.5f), m_Height(1.0f), m_Direction(1), m_Center(Vector3f::zero)
{
}

void CapsuleCollider::Reset()
{
    Super::Reset();
    m_Radius = 0.5f;
    m_Height = 1.0f;
    // m_Direction is only stored and transferred here; nothing in this code reads it.
    m_Direction = 1;
    m_Center = Vector3f::zero;
}

template <class TransferFunction> void CapsuleCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_Direction, "m_Direction");
    transfer.Transfer(m_Center, "m_Center");
}

PLX_IMPLEMENT_SERIALIZE(CapsuleCollider)
PLX_IMPLEMENT_CLASS(CapsuleCollider, 19104, kClassNoFlags)

// ---- Mesh --------------------------------------------------------------------------------

MeshCollider::MeshCollider(MemLabelId label, ObjectCreationMode mode) : Collider(label, mode), m_Convex(false)
{
}

void MeshCollider::Reset()
{
    Super::Reset();
    m_Mesh = PPtr<Object>();
    m_Convex = false;
}

template <class TransferFunction> void MeshCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Unlike the base, the convex flag precedes the mesh, with an alignment step after the bool so
    // the PPtr starts aligned.
    transfer.Transfer(m_Convex, "m_Convex");
    transfer.Align();
    transfer.Transfer(m_Mesh, "m_Mesh");
}

PLX_IMPLEMENT_SERIALIZE(MeshCollider)
PLX_IMPLEMENT_CLASS(MeshCollider, 19105, kClassNoFlags)

// ---- Interface ---------------------------------------------------------------------------

namespace
{
// The single interface object; its only effect is the capsule height it stores.
class PhysicsStandIn final : public IPhysics
{
public:
    void CapsuleColliderSetHeight(Plenx::Component& capsuleCollider, float height) override
    {
        // Negative heights clamp to zero, for example -1.0 stores 0.0 and 2.0 stores 2.0. The cast
        // assumes the caller passes a CapsuleCollider.
        static_cast<CapsuleCollider&>(capsuleCollider).m_Height = height < 0.0f ? 0.0f : height;
    }
    // Without a physics library nothing is cooked: baked bytes are dropped.
    PhysicsMesh* CreateNxMeshFromNxStream(bool, const void*, std::uint32_t) override { return nullptr; }
    // No mesh is ever cooked, so ReleaseNxMesh has nothing to free.
    PhysicsMesh* CookNxMesh(Mesh&, bool) override { return nullptr; }
    void ReleaseNxMesh(PhysicsMesh*) override {}
};

// Static storage keeps the pointer handed to SetIPhysics valid for the whole run.
PhysicsStandIn s_PhysicsStandIn;

// The collection of unused assets reads the colliders' references without their transfer.
void MarkGameObjectOfCollider(const Collider& collider, bool persistent, GarbageCollectorThreadState& state)
{
    // Only persistent colliders report their game object; a scene collider skips this step.
    if (!persistent)
        return;
    // A collider with no game object adds no reference here.
    if (const GameObject* go = collider.GetGameObjectPtr())
        state.collector.ProcessReference(go->GetInstanceID());
}

void MeshColliderReferences(const Object& object, bool persistent, GarbageCollectorThreadState& state)
{
    // Registered only for MeshCollider's type, so the object is always a mesh collider here.
    const MeshCollider& collider = static_cast<const MeshCollider&>(object);
    MarkGameObjectOfCollider(collider, persistent, state);
    // The material and mesh are reported whether the collider is persistent or not.
    state.collector.ProcessReference(collider.m_Material.GetInstanceID());
    state.collector.ProcessReference(collider.m_Mesh.GetInstanceID());
}

void BoxColliderReferences(const Object& object, bool persistent, GarbageCollectorThreadState& state)
{
    const BoxCollider& collider = static_cast<const BoxCollider&>(object);
    MarkGameObjectOfCollider(collider, persistent, state);
    state.collector.ProcessReference(collider.m_Material.GetInstanceID());
}
} // namespace

void RegisterPhysicsStandInClasses()
{
    RegisterClass<Collider>();
    RegisterClass<BoxCollider>();
    RegisterClass<SphereCollider>();
    RegisterClass<CapsuleCollider>();
    RegisterClass<MeshCollider>();
    // Only the box and mesh colliders get reference walks; sphere and capsule colliders have none
    // registered here.
    RegisterDirectReferencesFunction(TypeOf<MeshCollider>(), &MeshColliderReferences);
    RegisterDirectReferencesFunction(TypeOf<BoxCollider>(), &BoxColliderReferences);
    // From here on, GetIPhysics returns this object.
    SetIPhysics(&s_PhysicsStandIn);
}

void PhysicsManagerAwakeFromLoad()
{
    // Only records the name in the shared call log.
    GetStandInCallLog().Record("PhysicsManagerAwakeFromLoad");
}
