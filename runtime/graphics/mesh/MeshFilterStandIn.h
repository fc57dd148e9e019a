#pragma once
// Stand-in for the mesh filter until it lands: the registered component with the one field
// the object model reads, its mesh ("m_Mesh"), which primitive creation sets (the filter's
// class points primitive creation at it while it is initialised) and scenes store. Replaced
// when the mesh filter lands; the callers keep these names. Main thread.

#include "runtime/baseclasses/Component.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/graphics/mesh/Mesh.h"

class MeshFilter : public Plenx::Component
{
    PLX_DECLARE_OBJECT(MeshFilter, Plenx::Component)
    PLX_DECLARE_SERIALIZE()
    MeshFilter(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}
    // Points primitive creation at the filters' shared mesh, and away again.
    static void InitializeClass();
    static void CleanupClass();

    PPtr<Mesh> m_Mesh;
};

namespace MeshFilterStandIn
{
void SetSharedMesh(MeshFilter& filter, Mesh* mesh);
// The instance ID of the filter's mesh; 0 for none.
int GetSharedMeshID(const MeshFilter& filter);
} // namespace MeshFilterStandIn
