#pragma once
// Greedy stripifier: turns an indexed triangle list into one triangle strip (every
// triangle after the first reuses the previous two indices; strips are joined by repeated
// indices that form degenerate triangles). Triangles with the fewest neighbours are taken
// first; from each start triangle a strip is grown in three directions and the longest is
// kept. Strips always keep the winding of every input triangle (they never grow into a
// neighbour of disagreeing winding), are always joined into one and always use 32-bit
// indices.
//
// Usage: Init, then one Compute, then read the result. The result points into storage the
// striper owns, valid until the next Init or its destruction.

#include "runtime/geometry/Adjacencies.h"
#include "runtime/geometry/CustomArray.h"

#include <cstdint>

struct STRIPERCREATE
{
    std::uint32_t DFaces = 0;                 // triangle count
    const std::uint32_t* DFaces32 = nullptr;  // 3 * DFaces indices
    const std::uint16_t* DFaces16 = nullptr;  // used instead of DFaces32 when not null
};

struct STRIPERRESULT
{
    std::uint32_t NbStrips = 0;               // 1 after Compute
    const std::uint32_t* StripLengths = nullptr;
    const std::uint32_t* StripRuns = nullptr; // the indices of all strips, concatenated
};

class Striper
{
public:
    Striper();
    ~Striper();
    Striper(const Striper&) = delete;
    Striper& operator=(const Striper&) = delete;

    // Frees a previous run, then builds the adjacency database; false (and no database)
    // when the mesh is not manifold.
    [[nodiscard]] bool Init(const STRIPERCREATE& create);
    // False when there is no database; otherwise computes, joins and fills the result.
    [[nodiscard]] bool Compute(STRIPERRESULT& result);
    void FreeUsedRam();

private:
    struct BestStripCache;

    std::uint32_t ComputeBestStrip(std::uint32_t face, BestStripCache& cache);
    std::uint32_t TrackStrip(std::uint32_t face, std::uint32_t oldest, std::uint32_t middle, std::uint32_t* strip,
                             std::uint32_t* faces, std::uint8_t* tags, int parity) const;
    void ConnectAllStrips(STRIPERRESULT& result);

    Plenx::Adjacencies* m_Adj;
    std::uint8_t* m_Tags;
    std::uint32_t m_NbStrips;
    CustomArray* m_StripLengths;
    CustomArray* m_StripRuns;
    std::uint32_t m_TotalLength;
    CustomArray* m_SingleStrip;
};
