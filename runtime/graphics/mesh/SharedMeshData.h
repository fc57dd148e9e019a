#pragma once
// The CPU geometry of one mesh, shared by reference count between the mesh and whoever reads
// a snapshot of it (render-node preparation and skinning jobs, the render thread through the
// device, particle shapes, navigation building). Readers take a reference and never change
// the record; the mesh changes it only while it holds the only reference, copying it first
// otherwise (Mesh::UnshareMeshData). The last release, on any thread, frees it under its
// label.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/SharedMeshDataBase.h"
#include "runtime/graphics/mesh/MeshSkinningData.h"
#include "runtime/graphics/mesh/SubMesh.h"
#include "runtime/graphics/mesh/VertexData.h"

#include <cstdint>

enum IndexFormat : std::int32_t
{
    kIndexFormat16 = 0,
    kIndexFormat32 = 1,
};

inline std::uint32_t GetIndexFormatSize(IndexFormat format)
{
    return format == kIndexFormat32 ? 4u : 2u;
}

struct SharedMeshData : SharedMeshDataBase
{
    // Empty: no vertices, indices or sub-meshes, 16-bit indices, a count of 1.
    explicit SharedMeshData(MemLabelId label);
    // A deep copy with a count of 1: the label, the vertex data (same layout and bytes), the
    // indices, the sub-meshes, the skinning arrays and caches and the index format; an empty
    // array stays unallocated.
    SharedMeshData(const SharedMeshData& other);
    ~SharedMeshData() override;

    std::uint32_t GetIndexSize() const { return GetIndexFormatSize(m_IndexFormat); }
    std::uint32_t GetVertexCount() const { return m_VertexData.GetVertexCount(); }

    VertexData m_VertexData;
    dynamic_array<std::uint8_t> m_IndexBuffer;
    dynamic_array<SubMesh, 4> m_SubMeshes;
    MeshSkinningData m_Skinning;
    IndexFormat m_IndexFormat = kIndexFormat16;
};
