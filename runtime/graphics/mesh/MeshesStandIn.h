#pragma once
// Stand-in for the meshes until they land: the registered classes of the mesh asset and of
// the mesh filter, each the least the type registry needs, with the mesh filter's shared
// mesh as primitive creation sets it (kept beside the filters by their instance IDs; the
// filter's class points primitive creation at it while it is initialised). The manager of
// the meshes' vertex formats is the meshes' own (MeshVertexFormatManager.h, included here
// for the engine start and shut-down). The device's side of meshes (vertex layouts, the
// dynamic vertex buffer, skinning requests) is its vocabulary:
// runtime/gfxdevice/MeshServicesStandIn.h; the mesh renderer derives from the renderer base
// (runtime/camera/RenderersStandIn.h). Replaced when meshes land; the callers keep these
// names. Main thread.

#include "runtime/baseclasses/Component.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/graphics/mesh/MeshVertexFormatManager.h"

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

