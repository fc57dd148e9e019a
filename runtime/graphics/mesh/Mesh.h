#pragma once
// The mesh asset: vertices in up to eight channels, an index buffer cut into sub-meshes,
// local bounds, blend shapes and skinning data, loaded from the game's files or made at run
// time, drawn by renderers and immediate draws and read by physics, particles and
// navigation.
//
// The CPU geometry lives in a counted SharedMeshData record and the device buffers in a
// counted SharedMeshRenderingData record. Jobs and the render thread take references and read
// their snapshot while the main thread goes on; every change on the main thread first makes
// the mesh's record private (copy on write), so a reader never sees a record change. Editing
// only marks the geometry dirty: CreateMesh rebuilds the device buffers on the main thread
// before the mesh is next drawn, and a mesh that scripts may not read drops its CPU copy after
// its upload unless skin weights or its keep flags need it.
//
// Users (components, one-frame renderers) link their own node into the mesh's lists and are
// told when its geometry, its bounds or its life change: "OnDidModifyMesh",
// "OnDidModifyMeshBounds" and "OnDidModifyMeshDelete", each with the mesh as its data.
//
// Main thread for everything but the reference counting and AwakeFromLoadThreaded.

#include "runtime/baseclasses/NamedObject.h"
#include "runtime/containers/List.h"
#include "runtime/geometry/AABB.h"
#include "runtime/geometry/MinMaxAABB.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/graphics/mesh/BlendShapeData.h"
#include "runtime/graphics/mesh/CollisionMeshData.h"
#include "runtime/graphics/mesh/SharedMeshData.h"
#include "runtime/graphics/mesh/SharedMeshRenderingData.h"

#include <cstdint>

class GfxBuffer;
class MessageIdentifier;
class Matrix4x4f;
class PhysicsMesh;
struct ColorRGBA32;
struct ColorRGBAf;
struct MeshBuffers;
struct VertexBufferData;

// "OnDidModifyMesh", "OnDidModifyMeshBounds", "OnDidModifyMeshDelete".
extern MessageIdentifier kDidModifyMesh;
extern MessageIdentifier kDidModifyBounds;
extern MessageIdentifier kDidDeleteMesh;

// A one-frame renderer drawing the mesh: told when the mesh goes and when its bounds change.
class MeshIntermediateUser
{
public:
    virtual void OnAssetDeleted() = 0;
    virtual void OnAssetBoundsChanged() = 0;

protected:
    ~MeshIntermediateUser() = default;
};

enum MeshFlags : std::uint8_t
{
    kMeshVerticesDirty = 0x1,
    kMeshIndicesDirty = 0x2,
    kMeshDynamic = 0x4,
    kMeshBufferFlag = 0x8,
};

// What AppendTriangles reports.
enum MeshStatus : std::int32_t
{
    kMeshSubmeshOutOfRange = 1,
    kMeshTopologyNotTriangles = 4,
    kMeshSuccess = 8,
};

// The option bits of SetIndicesComplex.
enum SetIndicesFlags : std::uint32_t
{
    kSetIndices16BitSource = 0x01,
    kSetIndicesRebuildCollision = 0x04,
    kSetIndicesNoCopy = 0x08,
    kSetIndicesWholeMeshRange = 0x10,
    kSetIndicesKeepBounds = 0x20,
    kSetIndicesNoValidation = 0x40,
};

enum MeshUsageFlags : std::int32_t
{
    kMeshUsageFlagNone = 0,
    kMeshUsageFlagConvexCollision = 0x2,
    kMeshUsageFlagMeshCollision = 0x4,
};

// The compression level of the stored record: 0 none, 1 to 3 increasingly coarse.
enum MeshCompression : std::uint8_t
{
    kMeshCompressionOff = 0,
    kMeshCompressionLow = 1,
    kMeshCompressionMed = 2,
    kMeshCompressionHigh = 3,
};

class Mesh : public NamedObject
{
    PLX_DECLARE_OBJECT(Mesh, NamedObject)
    PLX_DECLARE_SERIALIZE()

public:
    typedef List<ListNode<Object>> ObjectUsers;
    typedef List<ListNode<MeshIntermediateUser>> IntermediateUsers;
    static constexpr int kGpuSkinSourceBufferCount = 3;

    Mesh(MemLabelId label, ObjectCreationMode mode);
    ~Mesh() override;

    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void AwakeFromLoadThreaded() override;
    bool ShouldIgnoreInGarbageDependencyTracking() override { return true; }

    // ---- Sharing ------------------------------------------------------------------------
    // A counted reference on the current record; the holder releases it (Release()).
    SharedMeshData* AcquireSharedMeshData() const;
    SharedMeshRenderingData* AcquireSharedMeshRenderingData() const;
    // Makes the record private: copied when anyone else holds it.
    void UnshareMeshData();
    void UnshareMeshRenderingData();
    // The current records, for reading on the main thread.
    const SharedMeshData& GetMeshData() const { return *m_SharedMeshData; }
    const SharedMeshRenderingData& GetRenderingData() const { return *m_SharedRenderingData; }
    // The private record, for code that writes geometry straight into it and then calls
    // SetChannelsDirty.
    SharedMeshData& GetWritableMeshData()
    {
        UnshareMeshData();
        return *m_SharedMeshData;
    }

    // ---- Users --------------------------------------------------------------------------
    ObjectUsers& GetObjectUsers() { return m_ObjectUsers; }
    IntermediateUsers& GetIntermediateUsers() { return m_IntermediateUsers; }
    // Sends the message (with the mesh as its data) to each user in list order; a user may
    // unlink its own node while it is told.
    void NotifyObjectUsers(const MessageIdentifier& message);
    void SetChannelsDirty(ShaderChannelMask channels, bool indicesChanged);
    void RebuildCollisionTriangles();

    // ---- Bounds -------------------------------------------------------------------------
    void RecalculateBoundsInternal();
    void RecalculateBounds();
    void RecalculateSubmeshBoundsInternal(int submesh);
    void RecalculateSubmeshBounds(int submesh);
    const AABB& GetLocalAABB() const { return m_LocalAABB; }
    void SetLocalAABB(const AABB& bounds) { m_LocalAABB = bounds; }

    // ---- Queries ------------------------------------------------------------------------
    int GetSubMeshCount() const { return static_cast<int>(m_SharedMeshData->m_SubMeshes.size()); }
    const SubMesh& GetSubMesh(int index) const { return m_SharedMeshData->m_SubMeshes[index]; }
    IndexFormat GetIndexFormat() const { return m_SharedMeshData->m_IndexFormat; }
    std::uint32_t GetTotalIndexCount() const;
    std::uint32_t GetVertexCount() const { return m_SharedMeshData->m_VertexData.GetVertexCount(); }
    const VertexData& GetVertexData() const { return m_SharedMeshData->m_VertexData; }
    bool CanAccessFromScript() const { return m_IsReadable; }
    // Null when there are no indices or the sub-mesh starts past them; the index is not checked.
    const std::uint16_t* GetSubMeshBuffer16(int submesh) const;
    const std::uint32_t* GetSubMeshBuffer32(int submesh) const;
    std::uint32_t GetTopologyMask() const;
    bool HasTopology(GfxPrimitiveType topology) const;
    PhysicsMesh* GetSharedPxMesh() { return m_CollisionMesh.GetSharedNxMesh(*this); }
    PhysicsMesh* GetSharedPxConvexMesh() { return m_CollisionMesh.GetSharedNxConvexMesh(*this); }
    CollisionMeshData& GetCollisionMesh() { return m_CollisionMesh; }
    // Each copies one channel of every vertex into an array of vertex-count elements.
    void ExtractVertexArray(Vector3f* out) const;
    void ExtractNormalArray(Vector3f* out) const;
    void ExtractTangentArray(Vector4f* out) const;
    void ExtractColorArray(ColorRGBA32* out) const;
    void ExtractColorArray(ColorRGBAf* out) const;
    // Texture coordinates uv (0 to 3) as `dimension` floats a vertex.
    void ExtractUvArray(int uv, float* out, int dimension) const;

    // ---- Vertex channels of the current record (no flag, no message) ---------------------
    void CreateDefaultFormatChannel(ShaderChannel channel);
    void CreateCustomFormatChannel(ShaderChannel channel, VertexFormat format, int dimension);
    void RemoveChannel(ShaderChannel channel);
    void InitChannelsToDefaultValues(std::uint32_t firstVertex, std::uint32_t vertexCount, ShaderChannelMask mask);

    // ---- Layout and clearing ------------------------------------------------------------
    VertexStreamsLayout CalculateStreamsLayout() const;
    // Resizes and lays out the vertices; wanted is the whole channel set afterwards. Sets
    // kMeshVerticesDirty when anything changed.
    void ResizeVertices(std::uint32_t vertexCount, ShaderChannelMask wanted);
    void ResizeVertices(std::uint32_t vertexCount, ShaderChannelMask wanted, ShaderChannelMask recreate,
                        const VertexChannelsLayout& channels);
    void ResizeVertices(std::uint32_t vertexCount, ShaderChannelMask wanted, ShaderChannelMask recreate,
                        const VertexChannelsLayout& channels, const VertexStreamsLayout& streams);
    void Clear(bool keepVertexLayout);

    // ---- GPU buffers --------------------------------------------------------------------
    // Uploads what is dirty to the calling thread's device; nothing without a device.
    void CreateMesh();
    // The explicit upload of loading and scripts; drops the CPU copies of a mesh scripts may
    // not read (unless skin weights or the keep flags need them).
    void UploadMeshData(bool markNoLongerReadable);
    void MarkDynamic();
    void UpdateVertexFormat();
    bool GetMeshBuffers(MeshBuffers& out, ShaderChannelMask wanted, const Mesh* additional = nullptr,
                        bool appendOnly = false);
    DrawBuffersRange GetSubMeshDrawBuffersRange(int submesh, bool tessellationActive) const;
    void ClearSkinCache();
    void InvalidateGpuSkinSourceBuffers();
    void UnloadFromGfxDevice();
    void ReloadToGfxDevice();
    void GetVertexBufferData(VertexBufferData& out) const;
    bool IsSuitableSizeForDynamicBatching() const;
    GfxBuffer* GetGpuSkinSourceBuffer(int index) const { return m_GpuSkinSourceBuffers[index]; }
    void SetGpuSkinSourceBuffer(int index, GfxBuffer* buffer) { m_GpuSkinSourceBuffers[index] = buffer; }

    // ---- Fields -------------------------------------------------------------------------
    std::uint8_t GetMeshFlags() const { return m_MeshFlags; }
    bool IsDirty() const { return (m_MeshFlags & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0; }
    void SetBufferFlag(bool on);
    MeshCompression GetMeshCompression() const { return static_cast<MeshCompression>(m_MeshCompression); }
    void SetMeshCompression(MeshCompression level) { m_MeshCompression = level; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    bool GetKeepVertices() const { return m_KeepVertices; }
    bool GetKeepIndices() const { return m_KeepIndices; }
    void SetKeepVertices(bool keep) { m_KeepVertices = keep; }
    void SetKeepIndices(bool keep) { m_KeepIndices = keep; }
    MeshUsageFlags GetMeshUsageFlags() const { return m_MeshUsageFlags; }
    void SetMeshUsageFlags(MeshUsageFlags flags) { m_MeshUsageFlags = flags; }
    std::uint32_t GetMeshID() const { return m_MeshID; }
    const BlendShapeData& GetBlendShapeData() const { return m_Shapes; }
    BlendShapeData& GetWritableBlendShapeData() { return m_Shapes; }
    void ClearBlendShapes();
    // The blend shapes become a copy of data (the record made private first); users are told.
    void SwapBlendShapeData(const BlendShapeData& data);
    dynamic_array<std::uint32_t>& GetBoneNameHashes() { return m_BoneNameHashes; }
    std::uint32_t GetRootBoneNameHash() const { return m_RootBoneNameHash; }
    void SetRootBoneNameHash(std::uint32_t hash) { m_RootBoneNameHash = hash; }
    const dynamic_array<MinMaxAABB>& GetCachedBonesAABB() const { return m_CachedBonesAABB; }
    dynamic_array<MinMaxAABB>& GetWritableCachedBonesAABB() { return m_CachedBonesAABB; }
    std::int32_t GetMaxBoneIndex() const { return m_MaxBoneIndex; }
    void SetMaxBoneIndex(std::int32_t index) { m_MaxBoneIndex = index; }
    int GetOwner() const { return m_Owner; }
    void SetOwner(int instanceID) { m_Owner = instanceID; }

    // ---- Editing (each refused call logs one error and changes nothing) -----------------
    // A null array or a count of 0 removes the channel (positions: resizes to 0 vertices).
    void SetVertices(const Vector3f* positions, std::uint32_t count);
    void SetNormals(const Vector3f* normals, std::uint32_t count);
    void SetTangents(const Vector4f* tangents, std::uint32_t count);
    void SetColors(const ColorRGBA32* colors, std::uint32_t count);
    void SetColors(const ColorRGBAf* colors, std::uint32_t count);
    // Texture coordinates uv (0 to 3) of dimension 1 to 4; anything else does nothing.
    void SetUv(int uv, const float* values, int dimension, std::uint32_t count);
    // Whole vertices of one stream in its own interleaved layout (elementSize its stride).
    void SetVertexData(const void* data, std::uint64_t elementSize, std::uint64_t count, std::uint64_t destOffset,
                       std::int32_t stream);
    void GetVertexData(void* data, std::uint64_t elementSize, std::uint64_t count, std::int32_t stream) const;

    bool SetIndices(const std::uint32_t* indices, std::uint32_t count, std::uint32_t submesh,
                    GfxPrimitiveType topology, bool calculateBounds = true, std::int32_t baseVertex = 0);
    bool SetIndices(const std::uint16_t* indices, std::uint32_t count, std::uint32_t submesh,
                    GfxPrimitiveType topology, bool calculateBounds = true, std::int32_t baseVertex = 0);
    bool SetIndicesComplex(const void* indices, std::uint32_t count, std::uint32_t submesh, GfxPrimitiveType topology,
                           std::uint32_t flags, std::int32_t baseVertex = 0);
    void SetIndexData(std::uint32_t submesh, std::uint32_t count, const void* indices, GfxPrimitiveType topology,
                      std::uint32_t flags);
    void SetIndexFormat(IndexFormat format);
    void SetSubMeshCount(std::uint32_t count, bool recalculateBounds = true);
    void UpdateSubMeshVertexRange(std::uint32_t submesh);
    bool GetTriangles(dynamic_array<std::uint32_t>& out, std::uint32_t submesh, bool applyBaseVertex = true) const;
    void GetTriangles(dynamic_array<std::uint32_t>& out) const;
    static MeshStatus AppendTriangles(dynamic_array<std::uint32_t>& out, std::uint32_t submesh,
                                      const dynamic_array<SubMesh, 4>& submeshes, const SharedMeshData& data,
                                      bool applyBaseVertex);
    bool GetIndices(dynamic_array<std::uint32_t>& out, std::uint32_t submesh, bool applyBaseVertex = true) const;
    bool ValidateVertexCount(std::uint32_t vertexCount) const;
    std::uint32_t GetPrimitiveCount() const;
    bool ExtractTriangle(std::uint32_t triangle, std::uint32_t* out) const;
    std::uint64_t CalculateTriangleCount() const;
    void ByteSwapIndices();
    void SetBounds(const AABB& bounds);
    void SetBounds(std::uint32_t submesh, const AABB& bounds);
    void RecalculateNormals();
    void RecalculateTangents();
    // This mesh becomes the source's geometry under the matrix (normals by its inverse
    // transpose); the source's bounds are kept untransformed.
    void CopyTransformed(const Mesh& source, const Matrix4x4f& matrix);
    // The highest present texture-coordinate channel from 0 up to channel; -1 for none.
    int GetPreferredTexCoordChannel(int channel) const;

    // ---- Instances ----------------------------------------------------------------------
    // The owner's own mesh: the mesh itself when the owner already owns it, else a copy named
    // "<name> Instance" (or, for no mesh or one without vertex data, an empty mesh of the
    // owner's name, taking over a mesh without vertex data). Main thread.
    static Mesh* GetInstantiatedMesh(Mesh* mesh, Object& owner);

    // Checks what a stored record may name before anything reads through it: sub-mesh
    // ranges, topologies, base vertices and index values inside the buffers, the skin and
    // blend shapes sized to the vertices. A mesh that fails is logged and emptied.
    bool CheckGeometry();

private:
    template <class TransferFunction>
    void TransferLegacyChannels(TransferFunction& transfer);
    void ReleaseSharedData();
    void ThreadedCleanup();
    void NotifyBoundsChanged();
    // The geometry changed: the collision data and the cached bone bounds go with it.
    void GeometryChanged();
    void ConvertIndicesForUpload(dynamic_array<std::uint8_t>& converted);

    SharedMeshData* m_SharedMeshData;
    SharedMeshRenderingData* m_SharedRenderingData;
    std::uint8_t m_MeshCompression;
    bool m_IsReadable;
    bool m_KeepVertices;
    bool m_KeepIndices;
    std::uint8_t m_MeshFlags;
    AABB m_LocalAABB;
    BlendShapeData m_Shapes;
    dynamic_array<std::uint32_t> m_BoneNameHashes;
    dynamic_array<MinMaxAABB> m_CachedBonesAABB;
    std::uint32_t m_RootBoneNameHash;
    std::int32_t m_MaxBoneIndex;
    GfxBuffer* m_GpuSkinSourceBuffers[kGpuSkinSourceBufferCount];
    CollisionMeshData m_CollisionMesh;
    MeshUsageFlags m_MeshUsageFlags;
    std::uint32_t m_MeshID;
    ObjectUsers m_ObjectUsers;
    IntermediateUsers m_IntermediateUsers;
    int m_Owner;
};

// The surface area of every triangle of every sub-mesh under the matrix.
float CalculateSurfaceArea(const Matrix4x4f& matrix, const Mesh& mesh);

// ConvertSubMeshesToTriangles over indices of one width: appends the triangle-list copies of
// quad and strip sub-meshes behind the indices and records where each copy lies.
template <class T>
void ConvertSubMeshesToTriangles(dynamic_array<SubMesh, 4>& submeshes, dynamic_array<std::uint8_t>& indexBytes);
