#pragma once
// MeshRenderer: the renderer component that draws the mesh its game object's MeshFilter hands
// it, one material per sub-mesh, optionally with the vertex streams of a second mesh bound
// after the mesh's own. It keeps resolved pointers to both meshes (linked into their user
// lists, so their changes and deletion reach it as messages), its local bounds in step with
// the mesh (per static-batch range), its world bounds in the bounds jobs of its type, and turns
// itself into render nodes that carry a MeshRenderingData snapshot each culled frame.
//
// Renderer type 1. It derives from the renderer base, which lies here with the cameras, so it
// lives here rather than with the meshes below. Main thread, except the render-node
// preparation and bounds jobs, which only read it (and write its own transform info).

#include "runtime/baseclasses/PPtr.h"
#include "runtime/camera/Renderer.h"
#include "runtime/containers/ListNode.h"

class Mesh;
struct RenderNodeQueuePrepareThreadContext;

class MeshRenderer : public Renderer
{
    PLX_DECLARE_OBJECT(MeshRenderer, Renderer)
    PLX_DECLARE_SERIALIZE()
    MeshRenderer(MemLabelId label, ObjectCreationMode mode);
    ~MeshRenderer() override;
    static constexpr RendererType kType = kRendererMesh;

    static void InitializeClass();
    static void CleanupClass();

    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    std::int32_t AddAsRenderNode(RenderNodeQueue& queue, const DeprecatedSourceData& source) override;
    int GetStaticBatchIndex() const override;
    int GetMeshStaticBatchIndex() const { return GetStaticBatchIndex(); }

    const PPtr<Mesh>& GetSharedMesh() const { return m_Mesh; }
    void SetSharedMesh(PPtr<Mesh> mesh);
    Mesh* GetAdditionalVertexStreams() const;
    void SetAdditionalVertexStreams(Mesh* mesh);
    // Resolves both references, relinks into the meshes' user lists and recomputes the local
    // bounds; a changed mesh resets the static-batch info.
    void UpdateCachedMesh();
    void UpdateLocalAABB();
    // Both cached pointers dropped and the local bounds zeroed (a mesh it uses is deleted).
    void OnDidDeleteMesh();

    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    Mesh* GetCachedAdditionalVertexStreams() const { return m_CachedAdditionalVertexStreams; }
    bool GetHasPerInstanceWind() const { return m_HasPerInstanceWind; }
    void SetHasPerInstanceWind(bool value) { m_HasPerInstanceWind = value; }

    // The mesh's bounds, a static-batch range's sub-mesh bounds or their union.
    static void CalculateLocalAABB(AABB& out, const MeshRenderer& renderer, const Mesh& mesh);

private:
    Mesh* m_CachedMesh;
    Mesh* m_CachedAdditionalVertexStreams;
    bool m_HasPerInstanceWind;
    ListNode<Object> m_MeshNode;
    ListNode<Object> m_AdditionalVertexStreamsNode;
    PPtr<Mesh> m_Mesh;
    PPtr<Mesh> m_AdditionalVertexStreams;
};

// The render-node preparation of mesh renderers: the job form hands nodes whose meshes await
// upload (or whose materials a job cannot read) to the main thread (kFromJob true), the
// main-thread form uploads and prepares them (false).
template <bool kFromJob>
void PrepareMeshRenderNodes(RenderNodeQueuePrepareThreadContext& context);

// The bounds job of renderer type 1 over a batch of changed transforms.
void MeshRendererTransformChangedJob(void* jobData, unsigned batch, const TransformAccessReadOnly* accesses,
                                     const std::uint64_t* changeMasks, unsigned count);
