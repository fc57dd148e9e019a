/*
 * Builds neighbour links for an indexed triangle list. Init copies each triangle into m_Faces and
 * records its three edges in m_Edges with the smaller vertex first. CreateDatabase then sorts the
 * edges so copies of the same edge sit together, and UpdateLink joins each pair of triangles
 * sharing one. m_Edges lives only inside Init, while m_Faces stays until Release or destruction;
 * Init starts with Release, so a second call replaces the first database.
 */
#include "runtime/geometry/Adjacencies.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/geometry/RadixSorter.h"
#include "runtime/logging/LogAssert.h"

namespace Plenx
{
// The numbers follow AddTriangle's edge order (a,b), (a,c), (b,c), and UpdateLink stores them in
// the links, so the two must stay in step.
std::uint8_t AdjTriangle::FindEdge(std::uint32_t a, std::uint32_t b) const
{
    if ((VRef[0] == a && VRef[1] == b) || (VRef[0] == b && VRef[1] == a))
        return 0;
    if ((VRef[0] == a && VRef[2] == b) || (VRef[0] == b && VRef[2] == a))
        return 1;
    if ((VRef[1] == a && VRef[2] == b) || (VRef[1] == b && VRef[2] == a))
        return 2;
    return 0xFF;
}

std::uint8_t AdjTriangle::FindEdgeDirectional(std::uint32_t a, std::uint32_t b, bool reverse) const
{
    if (reverse)
    {
        const std::uint32_t t = a;
        a = b;
        b = t;
    }
    if (VRef[0] == a && VRef[1] == b)
        return 0;
    // Edge 1 is named V2 -> V0 so each edge keeps the number it has in FindEdge.
    if (VRef[2] == a && VRef[0] == b)
        return 1;
    if (VRef[1] == a && VRef[2] == b)
        return 2;
    return 0xFF;
}

std::uint32_t AdjTriangle::OppositeVertex(std::uint32_t a, std::uint32_t b) const
{
    if ((VRef[0] == a && VRef[1] == b) || (VRef[0] == b && VRef[1] == a))
        return VRef[2];
    if ((VRef[0] == a && VRef[2] == b) || (VRef[0] == b && VRef[2] == a))
        return VRef[1];
    if ((VRef[1] == a && VRef[2] == b) || (VRef[1] == b && VRef[2] == a))
        return VRef[0];
    return 0xFFFFFFFFu;
}

Adjacencies::Adjacencies() : m_NbEdges(0), m_CurrentNbFaces(0), m_Edges(nullptr), m_NbFaces(0), m_Faces(nullptr)
{
}

Adjacencies::~Adjacencies()
{
    Release();
}

// Resetting the counts matters because AddTriangle and AddEdge use them as write positions.
void Adjacencies::Release()
{
    PLX_FREE(kMemGeometry, m_Edges);
    PLX_FREE(kMemGeometry, m_Faces);
    m_Edges = nullptr;
    m_Faces = nullptr;
    m_NbEdges = 0;
    m_CurrentNbFaces = 0;
    m_NbFaces = 0;
}

bool Adjacencies::Init(const std::uint16_t* indices16, const std::uint32_t* indices32, std::uint32_t count)
{
    Release();
    // With count at most 0x3FFFFFFF every triangle index fits under kIndexMask, clear of the two
    // edge bits, and 3 * count still fits in 32 bits.
    if (count >= kMaxTriangles)
    {
        ErrorString("Too many triangles for the adjacency database");
        return false;
    }
    if (count > 0 && indices16 == nullptr && indices32 == nullptr)
    {
        ErrorString("Adjacency database: no indices given");
        return false;
    }

    m_NbFaces = count;
    // At least one element is requested so the allocation size is never zero; the index arrays
    // must hold 3 * count entries.
    m_Faces = static_cast<AdjTriangle*>(PLX_MALLOC(kMemGeometry, sizeof(AdjTriangle) * (count > 0 ? count : 1)));
    m_Edges = static_cast<AdjEdge*>(PLX_MALLOC(kMemGeometry, sizeof(AdjEdge) * (count > 0 ? 3 * count : 1)));

    for (std::uint32_t t = 0; t < count; ++t)
    {
        if (indices16 != nullptr)
            AddTriangle(indices16[3 * t], indices16[3 * t + 1], indices16[3 * t + 2]);
        else
            AddTriangle(indices32[3 * t], indices32[3 * t + 1], indices32[3 * t + 2]);
    }

    // The edge list is freed on failure too; after a failure m_Faces keeps the links made before
    // the offending edge.
    const bool ok = CreateDatabase();
    PLX_FREE(kMemGeometry, m_Edges);
    m_Edges = nullptr;
    return ok;
}

void Adjacencies::AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    AdjTriangle& face = m_Faces[m_CurrentNbFaces];
    face.VRef[0] = a;
    face.VRef[1] = b;
    face.VRef[2] = c;
    // Links start as boundaries; only edges found shared are overwritten.
    face.ATri[0] = face.ATri[1] = face.ATri[2] = AdjTriangle::kBoundary;
    AddEdge(a, b, m_CurrentNbFaces);
    AddEdge(a, c, m_CurrentNbFaces);
    AddEdge(b, c, m_CurrentNbFaces);
    ++m_CurrentNbFaces;
}

void Adjacencies::AddEdge(std::uint32_t a, std::uint32_t b, std::uint32_t face)
{
    AdjEdge& edge = m_Edges[m_NbEdges++];
    // Ordering the pair makes both windings compare equal: (7, 3) and (3, 7) are both stored as 3,
    // 7.
    edge.Ref0 = a < b ? a : b;
    edge.Ref1 = a < b ? b : a;
    edge.FaceNb = face;
}

bool Adjacencies::CreateDatabase()
{
    if (m_NbEdges == 0)
        return true;

    // The fields are split into separate uint32 arrays for the sorter; sorted[k] is the original
    // index of the k-th edge, so every read goes through it.
    std::uint32_t* faceNumbers = static_cast<std::uint32_t*>(PLX_MALLOC(kMemGeometry, m_NbEdges * sizeof(std::uint32_t)));
    std::uint32_t* refs0 = static_cast<std::uint32_t*>(PLX_MALLOC(kMemGeometry, m_NbEdges * sizeof(std::uint32_t)));
    std::uint32_t* refs1 = static_cast<std::uint32_t*>(PLX_MALLOC(kMemGeometry, m_NbEdges * sizeof(std::uint32_t)));
    for (std::uint32_t i = 0; i < m_NbEdges; ++i)
    {
        faceNumbers[i] = m_Edges[i].FaceNb;
        refs0[i] = m_Edges[i].Ref0;
        refs1[i] = m_Edges[i].Ref1;
    }

    // By larger vertex, then smaller vertex, then owner: equal edges end up side by side.
    RadixSorter sorter;
    const std::uint32_t* sorted =
        sorter.Sort(faceNumbers, m_NbEdges).Sort(refs0, m_NbEdges).Sort(refs1, m_NbEdges).GetRanks();

    bool ok = true;
    std::uint32_t runStart = 0;
    while (runStart < m_NbEdges && ok)
    {
        const std::uint32_t first = sorted[runStart];
        std::uint32_t runEnd = runStart + 1;
        while (runEnd < m_NbEdges && refs0[sorted[runEnd]] == refs0[first] && refs1[sorted[runEnd]] == refs1[first])
            ++runEnd;
        const std::uint32_t runLength = runEnd - runStart;
        // A run of one is an edge of a single triangle and stays a boundary.
        if (runLength == 2)
            ok = UpdateLink(faceNumbers[first], faceNumbers[sorted[runStart + 1]], refs0[first], refs1[first]);
        else if (runLength > 2)
            ok = false; // an edge shared by three or more triangles: not manifold
        runStart = runEnd;
    }

    PLX_FREE(kMemGeometry, refs1);
    PLX_FREE(kMemGeometry, refs0);
    PLX_FREE(kMemGeometry, faceNumbers);
    return ok;
}

bool Adjacencies::UpdateLink(std::uint32_t first, std::uint32_t second, std::uint32_t p, std::uint32_t q)
{
    AdjTriangle& t0 = m_Faces[first];
    AdjTriangle& t1 = m_Faces[second];
    const std::uint8_t e0 = t0.FindEdge(p, q);
    const std::uint8_t e1 = t1.FindEdge(p, q);
    if (e0 == 0xFF || e1 == 0xFF)
        return false;
    // Example: triangles (0,1,2) and (2,1,3) share {1,2}, which is edge 2 of the first and edge 0
    // of the second. Face 0 gets link 1 | 0 << 30 = 1 and face 1 gets 0 | 2 << 30 = 0x80000000.
    t0.ATri[e0] = second | (static_cast<std::uint32_t>(e1) << 30);
    t1.ATri[e1] = first | (static_cast<std::uint32_t>(e0) << 30);
    return true;
}
}
