#pragma once
// One sub-mesh: a run of the mesh's index buffer drawn with one topology, the base vertex
// added to each of its indices, the range of index values it uses and the bounds of the
// vertices it reaches. The two converted fields locate the triangle-list copy of a quad or
// strip sub-mesh behind the indices in the uploaded index buffer; they are filled at upload
// and never stored. Plain value.

#include "runtime/geometry/AABB.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/serialize/SerializeTraits.h"

#include <cstdint>

struct SubMesh
{
    std::uint32_t m_ConvertedFirstByte = 0;
    std::uint32_t m_ConvertedIndexCount = 0;
    AABB localAABB;
    std::uint32_t firstByte = 0;
    std::uint32_t indexCount = 0;
    GfxPrimitiveType topology = kPrimitiveTriangles;
    std::uint32_t baseVertex = 0;
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;

    static const char* GetTypeString() { return "SubMesh"; }

    // Version 2; a version-1 record's "isTriStrip" gives the topology (strip when non-zero).
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        std::int32_t storedTopology = topology;
        transfer.Transfer(firstByte, "firstByte");
        transfer.Transfer(indexCount, "indexCount");
        transfer.Transfer(storedTopology, "topology");
        transfer.Transfer(baseVertex, "baseVertex");
        transfer.Transfer(firstVertex, "firstVertex");
        transfer.Transfer(vertexCount, "vertexCount");
        transfer.Transfer(localAABB, "localAABB");
        if (transfer.IsOldVersion(1))
        {
            std::uint32_t isTriStrip = 0;
            transfer.Transfer(isTriStrip, "isTriStrip");
            storedTopology = isTriStrip != 0 ? kPrimitiveTriangleStrip : kPrimitiveTriangles;
        }
        topology = static_cast<GfxPrimitiveType>(storedTopology);
    }
};

template <>
struct SerializeTraits<SubMesh> : SerializeTraitsBase<SubMesh>
{
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 48;
    static const char* GetTypeString(const SubMesh* = nullptr) { return SubMesh::GetTypeString(); }
    template <class TransferFunction>
    static void Transfer(SubMesh& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};
