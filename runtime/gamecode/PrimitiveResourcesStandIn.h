#pragma once
// Stand-in for what primitive creation needs of subsystems not built yet: the built-in
// resources looked up by type and name (player lifecycle), the mesh filter's shared mesh
// (meshes), the renderer's material slots (renderer components) and the default material
// (shaders and materials). Resources are registered by the caller; the mesh and material
// assignments are kept beside the components, keyed by their instance IDs, and forgotten
// with ClearPrimitiveResourcesStandIn. Replaced when those subsystems land; the calls stay.
// Main thread only.

#include "runtime/baseclasses/Object.h"
#include "runtime/containers/String.h"

class Material;
class Mesh;
class MeshFilter;
class Renderer;

class BuiltinResourceManager
{
public:
    static BuiltinResourceManager& Get();

    // The registered resource of the type (or a type derived from it) under the name; null
    // when there is none.
    Object* GetResource(const Plenx::Type* type, const core::string& name) const;
    // Stand-in set-up: the resource found under the name from now on.
    void RegisterResource(const core::string& name, Object& resource);
};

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

// Forgets every registered resource, assignment and the default material.
void ClearPrimitiveResourcesStandIn();
