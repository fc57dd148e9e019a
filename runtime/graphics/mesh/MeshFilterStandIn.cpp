/*
 * Registers MeshFilter with its serialised m_Mesh field and points primitive creation at
 * AssignPrimitiveMesh while the class is initialised. The MeshFilterStandIn functions read and
 * write m_Mesh directly, with no renderer update and no message.
 */
#include "runtime/graphics/mesh/MeshFilterStandIn.h"

#include "runtime/gamecode/GameObjectCreation.h"

PLX_IMPLEMENT_CLASS(MeshFilter, 33, kClassNoFlags)

namespace
{
// A primitive's mesh filter takes the built-in mesh that was found for it.
void AssignPrimitiveMesh(Plenx::Component& filter, Object* mesh)
{
    MeshFilterStandIn::SetSharedMesh(static_cast<MeshFilter&>(filter), static_cast<Mesh*>(mesh));
}
} // namespace

template <class TransferFunction>
void MeshFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh");
}
PLX_IMPLEMENT_SERIALIZE(MeshFilter)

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
    // Only the field is stored; nothing else is notified.
    filter.m_Mesh = mesh;
}

int MeshFilterStandIn::GetSharedMeshID(const MeshFilter& filter)
{
    // Instance ID of the referenced mesh.
    return filter.m_Mesh.GetInstanceID();
}
