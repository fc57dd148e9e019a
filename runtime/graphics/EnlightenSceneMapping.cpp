/*
 * Implements the GI scene mapping's checks, look-ups and scene merging. BuildRemapTables derives
 * two caches from the stored arrays: m_ValidSystems, a per-system flag that the system's renderer
 * range and atlas index lie inside their arrays, and m_RendererLookup, a sorted map from renderer
 * instance ID to record index. Look-ups by system index or terrain pass through IsSystemValid or
 * IsTerrainRecordValid before indexing, so both caches must be rebuilt after any change to the
 * arrays. Append and Erase rebuild them as their last step, after shifting the indices of the
 * appended or following records.
 */
#include "runtime/graphics/EnlightenSceneMapping.h"

#include <algorithm>

namespace
{
// Grows to at least double the current capacity, so repeated appends of small tables do not
// reallocate each time. Elements are then copied one by one in source order.
template <class T> void AppendRange(dynamic_array<T>& target, const dynamic_array<T>& source)
{
    const std::size_t needed = target.size() + source.size();
    if (needed > target.capacity())
        target.reserve(std::max(needed, target.capacity() * 2));
    for (const T& element : source)
        target.push_back(element);
}

// Clamps the span to the array. A zero count, or a first index at or past the end, does nothing. A
// count that runs past the end is cut to it: with size 5, first 3 and count 10, indices 3 and 4
// are erased.
template <class T> void EraseRange(dynamic_array<T>& array, std::size_t first, std::size_t count)
{
    if (count == 0 || first >= array.size())
        return;
    count = std::min(count, array.size() - first);
    array.erase(array.begin() + static_cast<std::ptrdiff_t>(first),
                array.begin() + static_cast<std::ptrdiff_t>(first + count));
}
} // namespace

void InitializeMainSceneRange(int sceneHandle, int count, dynamic_array<SceneRange>& ranges)
{
    // A zero count leaves the existing ranges untouched instead of clearing them.
    if (count == 0)
        return;
    ranges.clear();
    ranges.push_back(SceneRange{sceneHandle, 0, count});
}

void AppendSceneRange(int sceneHandle, int firstIndex, int count, dynamic_array<SceneRange>& ranges)
{
    ranges.push_back(SceneRange{sceneHandle, firstIndex, count});
}

// Linear scan; with duplicate handles the earliest range wins.
int FindSceneIndex(const dynamic_array<SceneRange>& ranges, int sceneHandle)
{
    for (std::size_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].sceneHandle == sceneHandle)
            return static_cast<int>(i);
    return -1;
}

// All seven arrays share one memory label.
EnlightenSceneMapping::EnlightenSceneMapping(MemLabelId label)
    : m_Renderers(label), m_Systems(label), m_Probesets(label), m_SceneRanges(label), m_SystemAtlases(label),
      m_TerrainChunks(label), m_ValidSystems(label)
{
}

// Delegates to the label constructor, using the label of the source's m_Renderers, so the arrays
// exist before operator= copies their contents.
EnlightenSceneMapping::EnlightenSceneMapping(const EnlightenSceneMapping& other)
    : EnlightenSceneMapping(other.m_Renderers.get_memory_label())
{
    *this = other;
}

EnlightenSceneMapping& EnlightenSceneMapping::operator=(const EnlightenSceneMapping& other)
{
    if (&other != this)
    {
        m_Renderers = other.m_Renderers;
        m_Systems = other.m_Systems;
        m_Probesets = other.m_Probesets;
        m_SceneRanges = other.m_SceneRanges;
        m_SystemAtlases = other.m_SystemAtlases;
        m_TerrainChunks = other.m_TerrainChunks;
        m_ValidSystems = other.m_ValidSystems;
    }
    // The lookup is copied together with m_ValidSystems and the arrays, so the copy answers
    // look-ups without a rebuild.
    m_RendererLookup = other.m_RendererLookup;
    return *this;
}

// ---- Checking and the renderer look-up ----------------------------------------------------

bool EnlightenSceneMapping::IsSystemValid(std::size_t systemIndex) const
{
    // An index past the flag array counts as invalid. A system added through GetSystemsForWriting
    // therefore stays invalid until BuildRemapTables runs.
    return systemIndex < m_ValidSystems.size() && m_ValidSystems[systemIndex] != 0;
}

bool EnlightenSceneMapping::IsTerrainRecordValid(const EnlightenTerrainChunksInformation& terrain) const
{
    // A negative first system, or an empty or negative chunk grid, is rejected before the
    // multiplication.
    if (terrain.firstSystemId < 0 || terrain.numChunksInX <= 0 || terrain.numChunksInY <= 0)
        return false;
    // The end is computed in 64 bits so a large grid cannot overflow int. For example, first 4
    // with a 2 by 3 grid ends at 10, which needs at least 10 systems. Only the first chunk's
    // system is checked against the flags.
    const std::int64_t end = static_cast<std::int64_t>(terrain.firstSystemId) +
                             static_cast<std::int64_t>(terrain.numChunksInX) * terrain.numChunksInY;
    return end <= static_cast<std::int64_t>(m_Systems.size()) &&
           IsSystemValid(static_cast<std::size_t>(terrain.firstSystemId));
}

void EnlightenSceneMapping::BuildRemapTables()
{
    // New slots start at 0; the loop below overwrites every slot, so each flag is recomputed from
    // the current arrays.
    m_ValidSystems.resize_initialized(m_Systems.size(), 0);
    for (std::size_t i = 0; i < m_Systems.size(); ++i)
    {
        const EnlightenSystemInformation& system = m_Systems[i];
        // Summed in 64 bits so a huge rendererIndex cannot wrap back inside the array. For
        // example, index 6 with size 3 needs at least 9 renderer records.
        const std::uint64_t end = static_cast<std::uint64_t>(system.rendererIndex) + system.rendererSize;
        m_ValidSystems[i] = end <= m_Renderers.size() && system.atlasIndex >= 0 &&
                            static_cast<std::size_t>(system.atlasIndex) < m_SystemAtlases.size();
    }

    // The lookup is rebuilt after the flags because a renderer is entered only when its system's
    // flag is set.
    m_RendererLookup.clear();
    m_RendererLookup.reserve(m_Renderers.size());
    for (std::size_t i = 0; i < m_Renderers.size(); ++i)
    {
        const EnlightenRendererInformation& record = m_Renderers[i];
        // A renderer with a negative system id, or one naming an invalid system, gets no entry, so
        // GetRendererInformation returns null for it.
        if (record.systemId < 0 || !IsSystemValid(static_cast<std::size_t>(record.systemId)))
            continue;
        // Entries are pushed unsorted and sorted once at the end, with duplicate IDs removed, so
        // find can binary-search.
        m_RendererLookup.push_back_unsorted(
            std::pair<int, unsigned int>(record.renderer.GetInstanceID(), static_cast<unsigned int>(i)));
    }
    m_RendererLookup.sort_clear_duplicates();
}

// ---- Look-ups --------------------------------------------------------------------------------

const EnlightenRendererInformation* EnlightenSceneMapping::GetRendererInformation(int instanceID) const
{
    const vector_map<int, unsigned int>::const_iterator it = m_RendererLookup.find(instanceID);
    // The stored index came from a loop bounded by m_Renderers.size() at the last rebuild, so it
    // is in range while the arrays are unchanged since then.
    return it != m_RendererLookup.end() ? &m_Renderers[it->second] : nullptr;
}

Hash128 EnlightenSceneMapping::GetInputSystemHash(int instanceID) const
{
    const EnlightenRendererInformation* record = GetRendererInformation(instanceID);
    // systemId is in range here because the lookup holds only renderers whose system passed
    // IsSystemValid. A missing renderer yields a default-constructed Hash128.
    return record != nullptr ? m_Systems[static_cast<std::size_t>(record->systemId)].inputSystemHash : Hash128();
}

const EnlightenRendererInformation* EnlightenSceneMapping::GetRenderersBegin(int systemIndex) const
{
    // An invalid system answers null here and 0 in GetRenderersSize, so a caller iterating from
    // begin over size records sees an empty range.
    if (systemIndex < 0 || !IsSystemValid(static_cast<std::size_t>(systemIndex)))
        return nullptr;
    return m_Renderers.data() + m_Systems[static_cast<std::size_t>(systemIndex)].rendererIndex;
}

std::uint32_t EnlightenSceneMapping::GetRenderersSize(int systemIndex) const
{
    if (systemIndex < 0 || !IsSystemValid(static_cast<std::size_t>(systemIndex)))
        return 0;
    return m_Systems[static_cast<std::size_t>(systemIndex)].rendererSize;
}

int EnlightenSceneMapping::GetSystemIdFromInputSystemHash(const Hash128& hash) const
{
    // Invalid systems are skipped, so a dropped system with a matching hash is never returned; the
    // first valid match wins.
    for (std::size_t i = 0; i < m_Systems.size(); ++i)
        if (IsSystemValid(i) && m_Systems[i].inputSystemHash == hash)
            return static_cast<int>(i);
    return -1;
}

const EnlightenSystemInformation* EnlightenSceneMapping::GetEnlightenSystemForInputSystemHash(const Hash128& hash) const
{
    const int index = GetSystemIdFromInputSystemHash(hash);
    return index >= 0 ? &m_Systems[static_cast<std::size_t>(index)] : nullptr;
}

const EnlightenSystemAtlasInformation*
EnlightenSceneMapping::GetSystemAtlasForInputSystemHash(const Hash128& hash) const
{
    // A hash with no valid system gives a null system, which GetSystemAtlas turns into null.
    return GetSystemAtlas(GetEnlightenSystemForInputSystemHash(hash));
}

const EnlightenSystemAtlasInformation*
EnlightenSceneMapping::GetSystemAtlas(const EnlightenSystemInformation* system) const
{
    // Bounds-checks the atlas index directly, independent of m_ValidSystems.
    if (system == nullptr || system->atlasIndex < 0 ||
        static_cast<std::size_t>(system->atlasIndex) >= m_SystemAtlases.size())
        return nullptr;
    return &m_SystemAtlases[static_cast<std::size_t>(system->atlasIndex)];
}

void EnlightenSceneMapping::GetRadiositySystemHashes(dynamic_array<Hash128>& out) const
{
    // One hash per system in system order, including systems flagged invalid. Every slot is
    // written below, so the uninitialised resize leaves no gaps.
    out.resize_uninitialized(m_Systems.size());
    for (std::size_t i = 0; i < m_Systems.size(); ++i)
        out[i] = m_Systems[i].radiositySystemHash;
}

void EnlightenSceneMapping::GetProbesetHashes(dynamic_array<Hash128>& out) const
{
    out = m_Probesets;
}

// ---- Terrains ------------------------------------------------------------------------------

bool EnlightenSceneMapping::TerrainRefersTo(const EnlightenTerrainChunksInformation& terrain,
                                            int terrainInstanceID) const
{
    // A terrain is identified by the first renderer of its first chunk's system. An invalid
    // record, or a system with no renderers, never matches.
    if (!IsTerrainRecordValid(terrain))
        return false;
    const EnlightenSystemInformation& main = m_Systems[static_cast<std::size_t>(terrain.firstSystemId)];
    // With rendererSize above 0 and the system valid, rendererIndex is inside m_Renderers.
    return main.rendererSize > 0 && m_Renderers[main.rendererIndex].renderer.GetInstanceID() == terrainInstanceID;
}

bool EnlightenSceneMapping::GetTerrainMainChunkSystemId(int& systemId, int terrainInstanceID, int* chunksX,
                                                        int* chunksY) const
{
    // The first matching terrain record wins. chunksX and chunksY may be null, and systemId is
    // left unchanged when nothing matches.
    for (const EnlightenTerrainChunksInformation& terrain : m_TerrainChunks)
        if (TerrainRefersTo(terrain, terrainInstanceID))
        {
            systemId = terrain.firstSystemId;
            if (chunksX != nullptr)
                *chunksX = terrain.numChunksInX;
            if (chunksY != nullptr)
                *chunksY = terrain.numChunksInY;
            return true;
        }
    return false;
}

bool EnlightenSceneMapping::GetTerrainChunkUVST(Vector4f& st, int terrainInstanceID,
                                                const Hash128& inputSystemHash) const
{
    for (const EnlightenTerrainChunksInformation& terrain : m_TerrainChunks)
    {
        if (!TerrainRefersTo(terrain, terrainInstanceID))
            continue;
        // The chunks are the consecutive systems starting at firstSystemId, in rows with X varying
        // fastest. IsTerrainRecordValid guarantees that all of them exist.
        const int chunks = terrain.numChunksInX * terrain.numChunksInY;
        for (int j = 0; j < chunks; ++j)
            if (m_Systems[static_cast<std::size_t>(terrain.firstSystemId + j)].inputSystemHash == inputSystemHash)
            {
                const float x = static_cast<float>(terrain.numChunksInX);
                const float y = static_cast<float>(terrain.numChunksInY);
                // The scale is one chunk's share of the terrain and the offset is its column and
                // row share. For example, a 4 by 2 grid with the hash at j = 5 gives column 1 and
                // row 1, so st = (0.25, 0.5, 0.25, 0.5).
                st = Vector4f(1.0f / x, 1.0f / y, static_cast<float>(j % terrain.numChunksInX) / x,
                              static_cast<float>(j / terrain.numChunksInX) / y);
                return true;
            }
    }
    return false;
}

bool EnlightenSceneMapping::GetTerrainNumChunks(int& chunksX, int& chunksY, const Hash128& inputSystemHash) const
{
    // Only the first chunk's input hash is compared, so the hash of a later chunk of the same
    // terrain finds nothing.
    for (const EnlightenTerrainChunksInformation& terrain : m_TerrainChunks)
        if (IsTerrainRecordValid(terrain) &&
            m_Systems[static_cast<std::size_t>(terrain.firstSystemId)].inputSystemHash == inputSystemHash)
        {
            chunksX = terrain.numChunksInX;
            chunksY = terrain.numChunksInY;
            return true;
        }
    return false;
}

Vector4f EnlightenSceneMapping::GetDynamicLightmapSTInSystem(const EnlightenRendererPlacement& renderer,
                                                             const EnlightenRendererInformation& record)
{
    const Vector4f& s = record.dynamicLightmapSTInSystem;
    // A renderer that is not statically batched (index 0) uses the stored placement as is.
    if (renderer.staticBatchIndex == 0)
        return s;
    const Vector4f& own = renderer.dynamicLightmapST;
    // Otherwise the renderer's own transform is undone: applying own and then the result equals
    // applying s. For example, s = (0.5, 0.5, 0.1, 0.2) with own = (2, 2, 0.4, 0) gives (0.25,
    // 0.25, 0, 0.2).
    return Vector4f((1.0f / own.x) * s.x, (1.0f / own.y) * s.y, s.z - (own.z / own.x) * s.x,
                    s.w - (own.w / own.y) * s.y);
}

// ---- Scene ranges and merging ---------------------------------------------------------------

void EnlightenSceneMapping::SetSceneHandle(int sceneHandle)
{
    // Rebinds the whole table to one scene. With no systems the ranges stay empty; otherwise a
    // single range covers every system.
    m_SceneRanges.clear();
    if (!m_Systems.empty())
        m_SceneRanges.push_back(SceneRange{sceneHandle, 0, static_cast<std::int32_t>(m_Systems.size())});
}

void EnlightenSceneMapping::Append(int sceneHandle, const EnlightenSceneMapping& other)
{
    // The bases are taken before appending, because the other table's indices are local to it and
    // are shifted by them. For example, with 10 renderers and 3 systems already present, an
    // appended system with rendererIndex 2 becomes 12, and a renderer with systemId 0 becomes 3.
    const std::uint32_t rendererBase = static_cast<std::uint32_t>(m_Renderers.size());
    const std::int32_t systemBase = static_cast<std::int32_t>(m_Systems.size());
    const std::int32_t atlasBase = static_cast<std::int32_t>(m_SystemAtlases.size());
    const std::size_t terrainBase = m_TerrainChunks.size();

    // The range is recorded even when the other table has no systems.
    AppendSceneRange(sceneHandle, systemBase, static_cast<int>(other.m_Systems.size()), m_SceneRanges);
    AppendRange(m_Renderers, other.m_Renderers);
    AppendRange(m_Systems, other.m_Systems);
    AppendRange(m_SystemAtlases, other.m_SystemAtlases);
    AppendRange(m_TerrainChunks, other.m_TerrainChunks);

    for (std::size_t i = rendererBase; i < m_Renderers.size(); ++i)
        m_Renderers[i].systemId += systemBase;
    for (std::size_t i = static_cast<std::size_t>(systemBase); i < m_Systems.size(); ++i)
    {
        m_Systems[i].rendererIndex += rendererBase;
        m_Systems[i].atlasIndex += atlasBase;
    }
    for (std::size_t i = static_cast<std::size_t>(atlasBase); i < m_SystemAtlases.size(); ++i)
        m_SystemAtlases[i].firstSystemId += systemBase;
    for (std::size_t i = terrainBase; i < m_TerrainChunks.size(); ++i)
        m_TerrainChunks[i].firstSystemId += systemBase;
    BuildRemapTables();
}

RemapLightmapIndex EnlightenSceneMapping::Erase(int sceneIndex)
{
    // An index outside the ranges changes nothing and reports no move.
    if (sceneIndex < 0 || static_cast<std::size_t>(sceneIndex) >= m_SceneRanges.size())
        return RemapLightmapIndex::NoMove();
    const SceneRange range = m_SceneRanges[static_cast<std::size_t>(sceneIndex)];
    // Taken before the range is removed; erasing the last range needs no remap of later lightmaps.
    const bool wasLast = static_cast<std::size_t>(sceneIndex) + 1 == m_SceneRanges.size();

    // A stored range that leaves the systems is cut to them.
    const std::size_t systemCount = m_Systems.size();
    const std::size_t s0 = std::min(static_cast<std::size_t>(std::max(range.firstIndex, 0)), systemCount);
    const std::size_t s1 = std::min(s0 + static_cast<std::size_t>(std::max(range.count, 0)), systemCount);
    const std::size_t n = s1 - s0;

    // The erased renderers are taken as running from the first system's rendererIndex to the end
    // of the last system's range, clamped to the array. r1 is kept at or above r0 so rn cannot
    // wrap.
    std::size_t r0 = 0, r1 = 0;
    // a0 starts at the atlas count and a1 at 0, so the min and max over the systems find the span
    // of atlas indices they use. The span is then clamped into the array: atlas indices 2, 2 and 3
    // give a0 = 2, a1 = 3 and an = 2.
    std::int64_t a0 = static_cast<std::int64_t>(m_SystemAtlases.size()), a1 = 0;
    if (n > 0)
    {
        r0 = std::min<std::size_t>(m_Systems[s0].rendererIndex, m_Renderers.size());
        const EnlightenSystemInformation& last = m_Systems[s1 - 1];
        r1 = static_cast<std::size_t>(std::min<std::uint64_t>(
            static_cast<std::uint64_t>(last.rendererIndex) + last.rendererSize, m_Renderers.size()));
        r1 = std::max(r1, r0);
        for (std::size_t s = s0; s < s1; ++s)
        {
            a0 = std::min<std::int64_t>(a0, m_Systems[s].atlasIndex);
            a1 = std::max<std::int64_t>(a1, m_Systems[s].atlasIndex);
        }
        a0 = std::max<std::int64_t>(a0, 0);
        a1 = std::min<std::int64_t>(a1, static_cast<std::int64_t>(m_SystemAtlases.size()) - 1);
    }
    const std::size_t rn = r1 - r0;
    const std::size_t an = n > 0 && a1 + 1 > a0 ? static_cast<std::size_t>(a1 + 1 - a0) : 0;

    // Each erase moves that array's later elements down to the erased start. This is why the
    // renumbering loops begin at r0, s0, sceneIndex and a0.
    EraseRange(m_Renderers, r0, rn);
    EraseRange(m_Systems, s0, n);
    m_SceneRanges.erase(m_SceneRanges.begin() + sceneIndex);
    EraseRange(m_SystemAtlases, static_cast<std::size_t>(a0), an);

    for (std::size_t i = r0; i < m_Renderers.size(); ++i)
        m_Renderers[i].systemId -= static_cast<std::int32_t>(n);
    for (std::size_t i = s0; i < m_Systems.size(); ++i)
    {
        m_Systems[i].rendererIndex -= static_cast<std::uint32_t>(rn);
        m_Systems[i].atlasIndex -= static_cast<std::int32_t>(an);
    }
    // The ranges after the erased one lie after its systems, so their first index drops by n.
    for (std::size_t i = static_cast<std::size_t>(sceneIndex); i < m_SceneRanges.size(); ++i)
        m_SceneRanges[i].firstIndex -= static_cast<std::int32_t>(n);
    for (std::size_t i = static_cast<std::size_t>(a0); i < m_SystemAtlases.size(); ++i)
        m_SystemAtlases[i].firstSystemId -= static_cast<std::int32_t>(n);

    // Terrains are filtered into a new array. Those whose first system was erased are dropped,
    // those past the span shift down by n, and earlier ones stay as they are.
    dynamic_array<EnlightenTerrainChunksInformation> kept(m_TerrainChunks.get_memory_label());
    for (EnlightenTerrainChunksInformation terrain : m_TerrainChunks)
    {
        const std::int64_t first = terrain.firstSystemId;
        if (first >= static_cast<std::int64_t>(s0) && first < static_cast<std::int64_t>(s1))
            continue;
        if (first >= static_cast<std::int64_t>(s1))
            terrain.firstSystemId -= static_cast<std::int32_t>(n);
        kept.push_back(terrain);
    }
    m_TerrainChunks = kept;
    // The rebuild comes after all renumbering, so the flags and the lookup match the shrunken
    // arrays.
    BuildRemapTables();

    if (wasLast || an == 0)
        return RemapLightmapIndex::NoMove();
    // Returns the first atlas index after the erased span together with the negated erased count.
    // For example, erasing atlases 2 and 3 gives (4, -2).
    return RemapLightmapIndex{static_cast<std::uint32_t>(a1 + 1), -static_cast<std::int32_t>(an)};
}
