#pragma once
// Edge adjacency of an indexed triangle list, built from three radix sorts instead of a
// search per edge. A mesh whose edge is shared by more than two triangles is refused.

#include <cstdint>

namespace Plenx
{
// Edges: 0 is V0-V1, 1 is V0-V2, 2 is V1-V2 (undirected). A link holds the neighbour's
// triangle index in bits 0 to 29 and the shared edge's number within the neighbour in bits
// 30 and 31; kBoundary means no neighbour.
struct AdjTriangle
{
    static constexpr std::uint32_t kBoundary = 0xFFFFFFFFu;
    static constexpr std::uint32_t kIndexMask = 0x3FFFFFFFu;

    std::uint32_t VRef[3];
    std::uint32_t ATri[3];

    // Number of the undirected edge {a, b}, or 255.
    std::uint8_t FindEdge(std::uint32_t a, std::uint32_t b) const;
    // Number of the directed edge a -> b (b -> a when reverse), with the directed edges
    // V0 -> V1 (0), V2 -> V0 (1) and V1 -> V2 (2); 255 when absent.
    std::uint8_t FindEdgeDirectional(std::uint32_t a, std::uint32_t b, bool reverse = false) const;
    // The vertex that is neither a nor b when {a, b} is an edge, else 0xFFFFFFFF.
    std::uint32_t OppositeVertex(std::uint32_t a, std::uint32_t b) const;
};

class Adjacencies
{
public:
    // The largest triangle count a link can address.
    static constexpr std::uint32_t kMaxTriangles = AdjTriangle::kIndexMask + 1;

    Adjacencies();
    ~Adjacencies();
    Adjacencies(const Adjacencies&) = delete;
    Adjacencies& operator=(const Adjacencies&) = delete;

    // Adds every triangle (16-bit indices when given, else 32-bit ones) and links them.
    // False when an edge is shared by more than two triangles or the count is too large.
    [[nodiscard]] bool Init(const std::uint16_t* indices16, const std::uint32_t* indices32, std::uint32_t count);

    std::uint32_t GetNbFaces() const { return m_NbFaces; }
    const AdjTriangle* GetFaces() const { return m_Faces; }

private:
    struct AdjEdge
    {
        std::uint32_t Ref0; // smaller vertex index
        std::uint32_t Ref1; // larger vertex index
        std::uint32_t FaceNb;
    };

    void AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    void AddEdge(std::uint32_t a, std::uint32_t b, std::uint32_t face);
    bool CreateDatabase();
    bool UpdateLink(std::uint32_t first, std::uint32_t second, std::uint32_t p, std::uint32_t q);
    void Release();

    std::uint32_t m_NbEdges;
    std::uint32_t m_CurrentNbFaces;
    AdjEdge* m_Edges;
    std::uint32_t m_NbFaces;
    AdjTriangle* m_Faces;
};
}
