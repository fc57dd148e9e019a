/*
 * Keeps a game object's mesh renderer in step with the filter's mesh and tells the game object's
 * components when the mesh may have changed. Class initialisation registers a rename of the stored
 * field, a component-added handler that reruns AssignMeshToRenderer, and the assigner that
 * primitive creation calls. The renderer is looked up by the registered name "MeshRenderer" and is
 * reached only through the process-wide hook table from GetMeshFilterRendererHooks; a null hook
 * skips that step. Load, assignment, instantiation and destruction each finish with
 * SendMeshFilterChanged once they have touched the mesh.
 */
#include "runtime/graphics/mesh/MeshFilter.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/gamecode/GameObjectCreation.h"
#include "runtime/serialize/TransferNameConversions.h"

PLX_IMPLEMENT_CLASS(MeshFilter, 33, kClassNoFlags)

MessageIdentifier kMeshFilterChanged("OnMeshFilterChanged", MessageIdentifier::kNoOptions);

namespace
{
// Resolved when used; GetMeshRendererPtr treats a null type as having no renderer.
const TypeByName s_MeshRendererType("MeshRenderer");

// A primitive's mesh filter takes the built-in mesh that was found for it.
void AssignPrimitiveMesh(Plenx::Component& filter, Object* mesh)
{
    // The casts rely on primitive creation passing a MeshFilter and a Mesh. SetSharedMesh then
    // also pushes the mesh to the renderer and sends the message.
    static_cast<MeshFilter&>(filter).SetSharedMesh(PPtr<Mesh>(static_cast<Mesh*>(mesh)));
}

void DidAddComponent(void* receiver, int, MessageData&)
{
    // Registered for every added Component, so a renderer added after the filter also receives the
    // filter's mesh.
    static_cast<MeshFilter*>(static_cast<Object*>(receiver))->AssignMeshToRenderer();
}
} // namespace

MeshFilterRendererHooks& GetMeshFilterRendererHooks()
{
    // Function-local static: there is one table for the process, and every hook stays null until
    // the renderer's class fills it.
    static MeshFilterRendererHooks s_Hooks;
    return s_Hooks;
}

template <class TransferFunction>
void MeshFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh");
}
PLX_IMPLEMENT_SERIALIZE(MeshFilter)

void MeshFilter::InitializeClass()
{
    // Data that stores the field under "m_LodMesh" loads into m_Mesh.
    RegisterAllowNameConversion("MeshFilter", "m_LodMesh", "m_Mesh");
    MessageHandler::Get().RegisterMessageCallback(TypeOf<MeshFilter>(), kDidAddComponent, DidAddComponent,
                                                  TypeOf<Plenx::Component>());
    // Cleared again in CleanupClass, so primitive creation stops calling into this class once it
    // has been cleaned up.
    SetPrimitiveMeshAssigner(AssignPrimitiveMesh);
}

void MeshFilter::CleanupClass()
{
    SetPrimitiveMeshAssigner(nullptr);
}

Plenx::Component* MeshFilter::GetMeshRendererPtr() const
{
    const GameObject* gameObject = GetGameObjectPtr();
    const Plenx::Type* type = s_MeshRendererType.Get();
    // A filter that is not on a game object, or a process with no "MeshRenderer" type, has no
    // renderer.
    if (gameObject == nullptr || type == nullptr)
        return nullptr;
    return gameObject->QueryComponentByType(type);
}

void MeshFilter::SendMeshFilterChanged()
{
    if (GameObject* gameObject = GetGameObjectPtr())
    {
        MessageData data;
        // Goes to the components of the whole game object, not only the renderer.
        gameObject->SendMessageAny(kMeshFilterChanged, data);
    }
}

void MeshFilter::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // After a load, the renderer is handed the loaded mesh.
    AssignMeshToRenderer();
}

void MeshFilter::AssignMeshToRenderer()
{
    if (GetGameObjectPtr() == nullptr)
        return;
    const MeshFilterRendererHooks& hooks = GetMeshFilterRendererHooks();
    // Both hooks are needed and the meshes must differ, because setSharedMesh always refreshes the
    // renderer's cached mesh, even when the mesh is unchanged.
    if (Plenx::Component* renderer = GetMeshRendererPtr())
        if (hooks.getSharedMesh != nullptr && hooks.setSharedMesh != nullptr &&
            hooks.getSharedMesh(*renderer) != m_Mesh)
            hooks.setSharedMesh(*renderer, m_Mesh);
    SendMeshFilterChanged();
}

void MeshFilter::SetSharedMesh(PPtr<Mesh> mesh)
{
    m_Mesh = mesh;
    const MeshFilterRendererHooks& hooks = GetMeshFilterRendererHooks();
    // Unlike AssignMeshToRenderer, there is no comparison here: the renderer is refreshed even
    // when it already holds this mesh.
    if (Plenx::Component* renderer = GetMeshRendererPtr())
        if (hooks.setSharedMesh != nullptr)
            hooks.setSharedMesh(*renderer, m_Mesh);
    SendMeshFilterChanged();
}

void MeshFilter::SetInstantiatedMesh(Mesh* mesh)
{
    SetSharedMesh(PPtr<Mesh>(mesh));
}

Mesh* MeshFilter::GetInstantiatedMesh()
{
    Mesh* instance = Mesh::GetInstantiatedMesh(m_Mesh, *this);
    // A null instance, or one that is already m_Mesh (same instance ID), means there is nothing to
    // reassign, so no message is sent.
    if (instance == nullptr || instance->GetInstanceID() == m_Mesh.GetInstanceID())
        return instance;
    const MeshFilterRendererHooks& hooks = GetMeshFilterRendererHooks();
    Plenx::Component* renderer = GetMeshRendererPtr();
    if (renderer != nullptr && hooks.setSharedMesh != nullptr)
    {
        int first = 0;
        int count = 0;
        // The static batch range is read before the mesh changes and written back after it, so the
        // renderer ends with the same range whatever setSharedMesh does to it.
        if (hooks.getStaticBatchInfo != nullptr)
            hooks.getStaticBatchInfo(*renderer, first, count);
        m_Mesh = instance;
        hooks.setSharedMesh(*renderer, m_Mesh);
        SendMeshFilterChanged();
        if (hooks.setStaticBatchInfo != nullptr)
            hooks.setStaticBatchInfo(*renderer, first, count);
    }
    else
    {
        // With no renderer or no setter, only the filter's own mesh changes.
        m_Mesh = instance;
        SendMeshFilterChanged();
    }
    return instance;
}

void MeshFilter::WillDestroyComponent()
{
    Super::WillDestroyComponent();
    const MeshFilterRendererHooks& hooks = GetMeshFilterRendererHooks();
    if (Plenx::Component* renderer = GetMeshRendererPtr())
        if (hooks.getSharedMesh != nullptr && hooks.setSharedMesh != nullptr && !hooks.getSharedMesh(*renderer).IsNull())
            hooks.setSharedMesh(*renderer, PPtr<Mesh>());
    SendMeshFilterChanged();
}
