#pragma once
// Stand-in for what primitive creation needs of subsystems not built yet: the mesh
// filter's shared mesh (meshes), the renderer's material slots (renderer components) and
// the default material (shaders and materials). The mesh and material assignments are kept
// beside the components, keyed by their instance IDs, and forgotten with
// ClearPrimitiveResourcesStandIn. Replaced when those subsystems land; the calls stay.
// Main thread only.

#include "runtime/baseclasses/Object.h"
#include "runtime/containers/String.h"

class Material;
class Mesh;
class MeshFilter;
class Renderer;

namespace MeshFilterStandIn
{
void SetSharedMesh(MeshFilter& filter, Mesh* mesh);
// The instance ID of the mesh last set on the filter; 0 for none.
int GetSharedMeshID(const MeshFilter& filter);
} // namespace MeshFilterStandIn

namespace RendererStandIn
{
// Stores the material reference (0 for none) in the renderer's slot.
void SetMaterial(Renderer& renderer, int materialInstanceID, int slot);
// The instance ID in the slot; 0 when none was set.
int GetMaterialID(const Renderer& renderer, int slot);
} // namespace RendererStandIn

namespace MaterialStandIn
{
// The material that renderers get by default; null until one is set.
Material* GetDefaultMaterial();
void SetDefaultMaterial(Material* material);
} // namespace MaterialStandIn

// Forgets every assignment and the default material.
void ClearPrimitiveResourcesStandIn();
