#pragma once
// MeshFilter: the component that names its game object's mesh. It pushes the mesh to the game
// object's MeshRenderer whenever it may have changed (load, assignment, a component added,
// its own destruction) and then tells the game object's components with
// "OnMeshFilterChanged". For scripts it also hands out an instantiated mesh: the filter's own
// copy, made on first request, so edits leave other users of the shared mesh alone.
//
// The renderer derives from the renderer base above this library: the filter finds it by its
// registered name and reaches it through hooks that its class installs. Main thread.

#include "runtime/baseclasses/Component.h"
#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/graphics/mesh/Mesh.h"

// "OnMeshFilterChanged", sent without data.
extern MessageIdentifier kMeshFilterChanged;

// What the filter asks of a mesh renderer (installed by the renderer's class; unset entries
// leave the renderer alone).
struct MeshFilterRendererHooks
{
    PPtr<Mesh> (*getSharedMesh)(Plenx::Component& renderer) = nullptr;
    // Stores the mesh and refreshes the renderer's cached mesh (always, even when unchanged).
    void (*setSharedMesh)(Plenx::Component& renderer, PPtr<Mesh> mesh) = nullptr;
    void (*getStaticBatchInfo)(Plenx::Component& renderer, int& firstSubMesh, int& subMeshCount) = nullptr;
    void (*setStaticBatchInfo)(Plenx::Component& renderer, int firstSubMesh, int subMeshCount) = nullptr;
};
MeshFilterRendererHooks& GetMeshFilterRendererHooks();

class MeshFilter : public Plenx::Component
{
    PLX_DECLARE_OBJECT(MeshFilter, Plenx::Component)
    PLX_DECLARE_SERIALIZE()
    MeshFilter(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}
    // The rename of older data, the component-added handler, primitive creation's mesh.
    static void InitializeClass();
    static void CleanupClass();

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void WillDestroyComponent() override;

    const PPtr<Mesh>& GetSharedMesh() const { return m_Mesh; }
    void SetSharedMesh(PPtr<Mesh> mesh);
    void SetInstantiatedMesh(Mesh* mesh);
    // The filter's own copy of its mesh (made once), which then becomes its mesh.
    Mesh* GetInstantiatedMesh();
    Mesh* GetInstantiatedMeshFromScript() { return GetInstantiatedMesh(); }
    // Hands the mesh to the renderer when the renderer's differs, then sends the message.
    void AssignMeshToRenderer();
    void OnDidAddMesh() { AssignMeshToRenderer(); }

private:
    // The game object's mesh renderer, or null.
    Plenx::Component* GetMeshRendererPtr() const;
    void SendMeshFilterChanged();

    PPtr<Mesh> m_Mesh;
};
