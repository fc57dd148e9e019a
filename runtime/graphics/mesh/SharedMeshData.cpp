/*
 * Builds, copies and destroys the shared mesh record; the copy takes every member from the other
 * and gets its own vertex bytes through CopyFrom.
 */
#include "runtime/graphics/mesh/SharedMeshData.h"

SharedMeshData::SharedMeshData(MemLabelId label)
    : SharedMeshDataBase(label), m_VertexData(label), m_IndexBuffer(kMemVertexData), m_SubMeshes(label)
{
}

SharedMeshData::SharedMeshData(const SharedMeshData& other)
    : SharedMeshDataBase(other.m_Label), m_VertexData(other.m_VertexData.GetOwnerLabel()),
      m_IndexBuffer(other.m_IndexBuffer), m_SubMeshes(other.m_SubMeshes), m_Skinning(other.m_Skinning),
      m_IndexFormat(other.m_IndexFormat)
{
    // The initializer only gives the vertex data the other's owner label; layout and bytes come
    // from CopyFrom.
    m_VertexData.CopyFrom(other.m_VertexData);
}

SharedMeshData::~SharedMeshData() = default;
