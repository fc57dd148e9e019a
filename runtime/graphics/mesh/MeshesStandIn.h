#pragma once
// Stand-in for the meshes until they land: the registered classes of the mesh asset and of
// the mesh filter, each the least the type registry needs, with the mesh filter's shared
// mesh as primitive creation sets it (kept beside the filters by their instance IDs; the
// filter's class points primitive creation at it while it is initialised); and the mesh
// asset's services that the engine start and the shut-down call: the manager of the meshes'
// shared vertex formats, made once the shader runtime is up and freed before the device goes,
// whose calls only append their names to the stand-ins' call log
// (runtime/core/callbacks/StandInCallLog.h). The device's side of meshes (vertex layouts, the
// dynamic vertex buffer, skinning requests) is its vocabulary:
// runtime/gfxdevice/MeshServicesStandIn.h; the mesh renderer derives from the renderer base
// (runtime/camera/RenderersStandIn.h). Replaced when meshes land; the callers keep these
// names. Main thread.

#include "runtime/baseclasses/Component.h"
#include "runtime/baseclasses/NamedObject.h"

class Mesh : public NamedObject
{
    PLX_DECLARE_OBJECT(Mesh, NamedObject)
    Mesh(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};

class MeshFilter : public Plenx::Component
{
    PLX_DECLARE_OBJECT(MeshFilter, Plenx::Component)
    MeshFilter(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}
    // Points primitive creation at the filters' shared mesh, and away again.
    static void InitializeClass();
    static void CleanupClass();
};

namespace MeshFilterStandIn
{
void SetSharedMesh(MeshFilter& filter, Mesh* mesh);
// The instance ID of the mesh last set on the filter; 0 for none.
int GetSharedMeshID(const MeshFilter& filter);
// Forgets every filter's mesh.
void ClearSharedMeshes();
} // namespace MeshFilterStandIn

void InitializeMeshVertexFormatManager();
void CleanupMeshVertexFormatManager();
