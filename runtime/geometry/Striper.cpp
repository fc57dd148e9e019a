/*
 * Turns an indexed triangle list into strips, then into one joined strip. Init builds the
 * adjacency, and Compute must follow it. Compute sorts triangles by neighbour count, then
 * repeatedly starts at the first untagged one and keeps the longest of three strips tried across
 * its edges. It appends each strip's indices and length to growable arrays. ConnectAllStrips then
 * joins them with repeated indices, so NbStrips ends at 1 and StripLengths points at the member
 * total.
 */
#include "runtime/geometry/Striper.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/geometry/RadixSorter.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr std::size_t kFirstBlock = 4096;

std::uint32_t* AllocU32(std::size_t count)
{
    return static_cast<std::uint32_t*>(PLX_MALLOC(kMemGeometry, count * sizeof(std::uint32_t)));
}
}

// Working buffers of ComputeBestStrip, allocated once per Compute and reused from one
// start triangle to the next.
struct Striper::BestStripCache
{
    // Each strip buffer has room for one strip over every triangle (nbFaces + 2 indices) plus the
    // extra index the winding fix may prepend.
    std::uint32_t* strips[3];
    std::uint32_t* faces[3];
    // A scratch copy of m_Tags per trial, so the three trials do not claim each other's triangles.
    std::uint8_t* tags;

    explicit BestStripCache(std::uint32_t nbFaces)
    {
        for (int j = 0; j < 3; ++j)
        {
            strips[j] = AllocU32(nbFaces + 5);
            faces[j] = AllocU32(nbFaces + 2);
        }
        // At least one byte, so zero faces still get a buffer.
        tags = static_cast<std::uint8_t*>(PLX_MALLOC(kMemGeometry, nbFaces > 0 ? nbFaces : 1));
    }
    ~BestStripCache()
    {
        for (int j = 0; j < 3; ++j)
        {
            PLX_FREE(kMemGeometry, strips[j]);
            PLX_FREE(kMemGeometry, faces[j]);
        }
        PLX_FREE(kMemGeometry, tags);
    }
    BestStripCache(const BestStripCache&) = delete;
    BestStripCache& operator=(const BestStripCache&) = delete;
};

Striper::Striper()
    : m_Adj(nullptr), m_Tags(nullptr), m_NbStrips(0), m_StripLengths(nullptr), m_StripRuns(nullptr),
      m_TotalLength(0), m_SingleStrip(nullptr)
{
}

Striper::~Striper()
{
    FreeUsedRam();
}

void Striper::FreeUsedRam()
{
    PLX_DELETE(m_SingleStrip, kMemGeometry);
    PLX_DELETE(m_StripRuns, kMemGeometry);
    PLX_DELETE(m_StripLengths, kMemGeometry);
    PLX_FREE(kMemGeometry, m_Tags);
    m_Tags = nullptr;
    PLX_DELETE(m_Adj, kMemGeometry);
    m_NbStrips = 0;
    m_TotalLength = 0;
}

bool Striper::Init(const STRIPERCREATE& create)
{
    FreeUsedRam();
    m_Adj = PLX_NEW(Plenx::Adjacencies, kMemGeometry)();
    // When both index kinds are given, the 16-bit indices win and no 32-bit pointer is passed.
    if (!m_Adj->Init(create.DFaces16, create.DFaces16 != nullptr ? nullptr : create.DFaces32, create.DFaces))
    {
        PLX_DELETE(m_Adj, kMemGeometry);
        return false;
    }
    return true;
}

bool Striper::Compute(STRIPERRESULT& result)
{
    // Compute without a successful Init returns false.
    if (m_Adj == nullptr)
        return false;

    const std::uint32_t nbFaces = m_Adj->GetNbFaces();
    const Plenx::AdjTriangle* faces = m_Adj->GetFaces();

    m_StripLengths = PLX_NEW(CustomArray, kMemGeometry)(kFirstBlock);
    m_StripRuns = PLX_NEW(CustomArray, kMemGeometry)(kFirstBlock);
    m_Tags = static_cast<std::uint8_t*>(PLX_MALLOC(kMemGeometry, nbFaces > 0 ? nbFaces : 1));
    std::memset(m_Tags, 0, nbFaces);

    // Triangles with the fewest neighbours first; the sort is stable, so ties keep
    // ascending triangle order.
    std::uint32_t* connectivity = AllocU32(nbFaces > 0 ? nbFaces : 1);
    for (std::uint32_t t = 0; t < nbFaces; ++t)
    {
        std::uint32_t links = 0;
        for (std::uint32_t link : faces[t].ATri)
            links += link != Plenx::AdjTriangle::kBoundary ? 1 : 0;
        connectivity[t] = links;
    }
    RadixSorter sorter;
    // The sorter is new, so its permutation starts as 0 to n - 1. Unsigned keys run from 0 to 3
    // neighbours.
    const std::uint32_t* order = sorter.Sort(connectivity, nbFaces, false).GetRanks();

    {
        BestStripCache cache(nbFaces);
        std::uint32_t tagged = 0;
        std::uint32_t next = 0;
        m_NbStrips = 0;
        // Each strip tags its start triangle and only untagged ones, so tagged grows every round
        // and counts triangles exactly. Tags never clear, so next never needs to move back.
        while (tagged < nbFaces)
        {
            while (m_Tags[order[next]] != 0)
                ++next;
            tagged += ComputeBestStrip(order[next], cache);
            ++m_NbStrips;
        }
    }
    PLX_FREE(kMemGeometry, connectivity);
    PLX_FREE(kMemGeometry, m_Tags);
    m_Tags = nullptr;

    result.NbStrips = m_NbStrips;
    result.StripLengths = static_cast<const std::uint32_t*>(m_StripLengths->Collapse());
    result.StripRuns = static_cast<const std::uint32_t*>(m_StripRuns->Collapse());
    ConnectAllStrips(result);
    return true;
}

std::uint32_t Striper::ComputeBestStrip(std::uint32_t face, BestStripCache& cache)
{
    const std::uint32_t nbFaces = m_Adj->GetNbFaces();
    const Plenx::AdjTriangle& start = m_Adj->GetFaces()[face];
    // The pairs (V0, V1), (V2, V0), (V1, V2) are the three edges in winding order, one per trial,
    // each leaving the remaining vertex as newest.
    const std::uint32_t startOldest[3] = {start.VRef[0], start.VRef[2], start.VRef[1]};
    const std::uint32_t startMiddle[3] = {start.VRef[1], start.VRef[0], start.VRef[2]};

    std::uint32_t length[3];
    std::uint32_t firstLength[3];
    for (int j = 0; j < 3; ++j)
    {
        std::uint32_t* strip = cache.strips[j];
        std::uint32_t* stripFaces = cache.faces[j];
        std::fill(strip, strip + nbFaces + 5, 0xFFFFFFFFu);
        std::fill(stripFaces, stripFaces + nbFaces + 2, 0xFFFFFFFFu);
        // Every trial starts from the committed tags.
        std::memcpy(cache.tags, m_Tags, nbFaces);

        // The first part, then reversed, and continued from the start triangle's other side.
        const std::uint32_t l1 = TrackStrip(face, startOldest[j], startMiddle[j], strip, stripFaces, cache.tags, 0);
        // After reversing, the start triangle's three indices come last. The second track rewrites
        // them with the same values and shares that triangle, hence l1 + l2 - 3. Example: l1 = 5,
        // l2 = 4 gives 6 indices, 4 triangles.
        std::reverse(strip, strip + l1);
        std::reverse(stripFaces, stripFaces + (l1 - 2));
        // Parity 1, because the reversed first part flips the winding of the continuation.
        const std::uint32_t l2 = TrackStrip(face, strip[l1 - 3], strip[l1 - 2], strip + (l1 - 3),
                                            stripFaces + (l1 - 3), cache.tags, 1);
        firstLength[j] = l1;
        length[j] = l1 + l2 - 3;
    }

    int best = 0;
    // Strictly longer wins, so ties keep the earlier trial.
    for (int j = 1; j < 3; ++j)
        if (length[j] > length[best])
            best = j;

    std::uint32_t* strip = cache.strips[best];
    std::uint32_t n = length[best];
    const std::uint32_t nbTriangles = n - 2;
    // Only the chosen trial's triangles are committed.
    for (std::uint32_t i = 0; i < nbTriangles; ++i)
        m_Tags[cache.faces[best][i]] = 1;

    // A strip whose first part had an odd length starts with the wrong winding.
    if ((firstLength[best] & 1) != 0)
    {
        // For 3 or 4 indices, swapping the second and third restores the winding.
        if (n == 3 || n == 4)
        {
            std::swap(strip[1], strip[2]);
        }
        else
        {
            std::reverse(strip, strip + n);
            // If the rest after reversal is odd, repeating the first index adds a degenerate
            // triangle that fixes the parity. Example: n = 8, first length 5 leaves 3, so n
            // becomes 9; the buffer holds the extra index.
            if (((n - firstLength[best]) & 1) != 0)
            {
                std::memmove(strip + 1, strip, n * sizeof(std::uint32_t));
                ++n;
            }
        }
    }

    // Runs of strip k start after the sum of the earlier lengths.
    for (std::uint32_t i = 0; i < n; ++i)
        m_StripRuns->StoreU32(strip[i]);
    m_StripLengths->StoreU32(n);
    return nbTriangles;
}

// Walks across the edge (middle, newest) from triangle to triangle, adding each opposite vertex
// and tagging each triangle. It stops at a boundary, a tagged or wrongly wound neighbour, or a
// missing edge. It returns triangles + 2 indices.
std::uint32_t Striper::TrackStrip(std::uint32_t face, std::uint32_t oldest, std::uint32_t middle, std::uint32_t* strip,
                                  std::uint32_t* faces, std::uint8_t* tags, int parity) const
{
    const Plenx::AdjTriangle* all = m_Adj->GetFaces();
    std::uint32_t length = 2;
    std::uint32_t nbFaces = 0;
    strip[0] = oldest;
    strip[1] = middle;

    for (;;)
    {
        const Plenx::AdjTriangle& current = all[face];
        const std::uint32_t newest = current.OppositeVertex(oldest, middle);
        strip[length++] = newest;
        faces[nbFaces++] = face;
        tags[face] = 1;
        // Strips alternate winding, so parity flips per triangle.
        parity ^= 1;

        const std::uint8_t edge = current.FindEdge(middle, newest);
        if (edge == 0xFF)
            break;
        const std::uint32_t link = current.ATri[edge];
        if (link == Plenx::AdjTriangle::kBoundary)
            break;
        const std::uint32_t neighbour = link & Plenx::AdjTriangle::kIndexMask;
        if (tags[neighbour] != 0)
            break;
        // Only a neighbour whose winding agrees with the strip's continues it.
        const bool agrees = parity != 0 ? all[neighbour].FindEdgeDirectional(newest, middle) != 0xFF
                                        : all[neighbour].FindEdgeDirectional(middle, newest) != 0xFF;
        if (!agrees)
            break;
        oldest = middle;
        middle = newest;
        face = neighbour;
    }
    return length;
}

void Striper::ConnectAllStrips(STRIPERRESULT& result)
{
    m_SingleStrip = PLX_NEW(CustomArray, kMemGeometry)(kFirstBlock);
    m_TotalLength = 0;

    const std::uint32_t* runs = result.StripRuns;
    const std::uint32_t* lengths = result.StripLengths;
    const std::uint32_t* previous = nullptr;
    std::uint32_t previousLength = 0;
    for (std::uint32_t k = 0; k < result.NbStrips; ++k)
    {
        const std::uint32_t* strip = runs;
        std::uint32_t n = lengths[k];
        runs += lengths[k];
        // previous is the earlier strip as written, after any trimming.
        if (k > 0)
        {
            // Two repeated indices make the degenerate triangles that join the strips.
            const std::uint32_t totalBefore = m_TotalLength;
            m_SingleStrip->StoreU32(previous[previousLength - 1]);
            m_SingleStrip->StoreU32(strip[0]);
            m_TotalLength += 2;
            // Example: a first strip [a, b, c] leaves 3. Then c and d are stored, and d once more
            // when the next strip [d, e, f] has d != e. That strip thus starts at even position 6.
            if ((totalBefore & 1) != 0)
            {
                // An odd position would flip the strip's winding: drop a repeated first
                // index or repeat it once more.
                if (n > 1 && strip[0] == strip[1])
                {
                    ++strip;
                    --n;
                }
                else
                {
                    m_SingleStrip->StoreU32(strip[0]);
                    ++m_TotalLength;
                }
            }
        }
        for (std::uint32_t i = 0; i < n; ++i)
            m_SingleStrip->StoreU32(strip[i]);
        m_TotalLength += n;
        previous = strip;
        previousLength = n;
    }

    result.NbStrips = 1;
    result.StripRuns = static_cast<const std::uint32_t*>(m_SingleStrip->Collapse());
    // Points at a member, so it reads the striper's current total.
    result.StripLengths = &m_TotalLength;
}
