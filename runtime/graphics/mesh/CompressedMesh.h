#pragma once
// The compressed stored form of a mesh: positions, texture coordinates, normals and
// tangents (x and y, with the sign of z), colours and bone weights quantised into bit-packed
// vectors, and the 16-bit indices packed to the bits of the largest one. It lives for one
// transfer only: Compress fills it from a mesh before writing, Decompress rebuilds the mesh's
// indices, vertices and skin from what was read. A mesh keeps no compressed form.
//
// Decompress checks everything it reads through (item counts, the bits the data holds, the
// texture coordinates, weights and bone indices the vertices need) before it changes the
// mesh: a record that fails logs "Corrupt compressed mesh" and leaves the mesh as it was.
// No shared state; the thread that transfers the mesh.

#include "runtime/graphics/mesh/PackedBitVector.h"

#include <cstdint>

class Mesh;

// Bits per value of one compression level, in this order.
struct CompressedMeshQuality
{
    std::int32_t vertexBits;
    std::int32_t normalBits; // normals and tangents
    std::int32_t uvBits;     // per unit of range
    std::int32_t colorBits;
};

class CompressedMesh
{
public:
    CompressedMesh() = default;

    // The row of level 0 to 3 (level 0 is never packed); higher levels have no row.
    static const CompressedMeshQuality& GetQuality(int level);
    // Fills the empty record from a mesh with 16-bit indices.
    void Compress(const Mesh& mesh, const CompressedMeshQuality& quality);
    // Rebuilds the mesh's index buffer (16-bit from then on), vertices and skin; false, with
    // "Corrupt compressed mesh" logged and the mesh unchanged, for a record that does not hold
    // what it names.
    bool Decompress(Mesh& mesh) const;
    // The item counts agree with each other (positions a multiple of three; normals,
    // tangents, their signs and colours absent or one set a vertex).
    bool Validate() const;

    static const char* GetTypeString() { return "CompressedMesh"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Vertices, "m_Vertices");
        transfer.Transfer(m_UV, "m_UV");
        transfer.Transfer(m_Normals, "m_Normals");
        transfer.Transfer(m_Tangents, "m_Tangents");
        transfer.Transfer(m_Weights, "m_Weights");
        transfer.Transfer(m_NormalSigns, "m_NormalSigns");
        transfer.Transfer(m_TangentSigns, "m_TangentSigns");
        transfer.Transfer(m_FloatColors, "m_FloatColors");
        transfer.Transfer(m_BoneIndices, "m_BoneIndices");
        transfer.Transfer(m_Triangles, "m_Triangles");
        transfer.Transfer(m_UVInfo, "m_UVInfo");
    }

    PackedFloatVector m_Vertices;
    PackedFloatVector m_UV;
    PackedFloatVector m_Normals;
    PackedIntVector m_NormalSigns;
    PackedFloatVector m_Tangents;
    PackedIntVector m_TangentSigns;
    PackedFloatVector m_FloatColors;
    PackedIntVector m_Weights;
    PackedIntVector m_BoneIndices;
    PackedIntVector m_Triangles;
    std::uint32_t m_UVInfo = 0;

private:
    bool CheckReadable(std::uint32_t vertexCount, std::uint32_t& uvChannels, std::uint32_t* uvDimensions) const;
};

template <>
struct SerializeTraits<CompressedMesh> : SerializeTraitsBase<CompressedMesh>
{
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 4;
    static const char* GetTypeString(const CompressedMesh* = nullptr) { return CompressedMesh::GetTypeString(); }
    template <class TransferFunction>
    static void Transfer(CompressedMesh& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};
