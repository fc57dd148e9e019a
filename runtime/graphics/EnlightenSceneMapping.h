#pragma once
// The GI scene mapping: the baked table that ties a scene's renderers and terrains to the
// systems of the realtime-GI kit. Per renderer its system, its realtime-lightmap UV placement
// in that system and an instance hash; per system its renderers, its place in a system atlas
// and the hashes naming its input and radiosity data; the system atlases; the chunk layout of
// terrains split over several systems; the scene's probe-set hashes. At run time it also
// keeps the scene ranges (which systems came from which loaded scene) and a sorted lookup
// from renderer instance ID to its first record.
//
// The active scene's lightmap settings hold the merged table of all loaded scenes: additive
// loads append a scene's table, unloads cut it out, renumbering what follows.
//
// Stored tables are untrusted: BuildRemapTables checks every system id, renderer range, atlas
// index and terrain chunk range against its table, and drops a record that leaves them. A
// dropped record is never used as an index; look-ups through it answer null or 0. Main
// thread only.

#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/VectorMap.h"
#include "runtime/graphics/RemapLightmapIndex.h"
#include "runtime/math/Vector4f.h"
#include "runtime/serialize/SerializeTraits.h"
#include "runtime/utilities/Hash128.h"

#include <cstdint>

// What the mapping needs of a renderer for its UV placement: its static-batch index and its
// realtime lightmap scale and offset.
struct EnlightenRendererPlacement
{
    int staticBatchIndex;
    Vector4f dynamicLightmapST;
};

struct EnlightenRendererInformation
{
    // The renderer or terrain component; only its instance ID is used here.
    PPtr<Object> renderer;
    // Scale (x, y) and offset (z, w) of the renderer's realtime-lightmap UVs in its system.
    Vector4f dynamicLightmapSTInSystem{0.0f, 0.0f, 0.0f, 0.0f};
    std::int32_t systemId = -1;
    Hash128 instanceHash;

    static const char* GetTypeString() { return "EnlightenRendererInformation"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct EnlightenSystemInformation
{
    std::uint32_t rendererIndex = 0;
    std::uint32_t rendererSize = 0;
    std::int32_t atlasIndex = 0;
    std::int32_t atlasOffsetX = 0;
    std::int32_t atlasOffsetY = 0;
    Hash128 inputSystemHash;
    Hash128 radiositySystemHash;

    static const char* GetTypeString() { return "EnlightenSystemInformation"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct EnlightenSystemAtlasInformation
{
    std::int32_t atlasSize = 0;
    Hash128 atlasHash;
    std::int32_t firstSystemId = 0;

    static const char* GetTypeString() { return "EnlightenSystemAtlasInformation"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct EnlightenTerrainChunksInformation
{
    std::int32_t firstSystemId = 0;
    std::int32_t numChunksInX = 0;
    std::int32_t numChunksInY = 0;

    static const char* GetTypeString() { return "EnlightenTerrainChunksInformation"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

// Which systems (or lightmaps) of a merged table came from which loaded scene.
struct SceneRange
{
    std::int32_t sceneHandle;
    std::int32_t firstIndex;
    std::int32_t count;
};

// When count is 0 the ranges are left as they are; otherwise they become (sceneHandle, 0,
// count).
void InitializeMainSceneRange(int sceneHandle, int count, dynamic_array<SceneRange>& ranges);
void AppendSceneRange(int sceneHandle, int firstIndex, int count, dynamic_array<SceneRange>& ranges);
// The first range with the handle, or -1.
int FindSceneIndex(const dynamic_array<SceneRange>& ranges, int sceneHandle);

class EnlightenSceneMapping
{
public:
    explicit EnlightenSceneMapping(MemLabelId label = kMemDynamicArray);
    EnlightenSceneMapping(const EnlightenSceneMapping& other);
    EnlightenSceneMapping& operator=(const EnlightenSceneMapping& other);

    static const char* GetTypeString() { return "EnlightenSceneMapping"; }
    // The five stored arrays; readers rebuild the look-up (and check the records) at once.
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // ---- By renderer instance ID (binary search) ----
    const EnlightenRendererInformation* GetRendererInformation(int instanceID) const;
    // The zero hash when the renderer has no record.
    Hash128 GetInputSystemHash(int instanceID) const;

    // ---- By system index ----
    // Null (0) for an index outside the systems or a system whose renderers were dropped.
    const EnlightenRendererInformation* GetRenderersBegin(int systemIndex) const;
    std::uint32_t GetRenderersSize(int systemIndex) const;

    // ---- By input-system hash (linear, first match) ----
    int GetSystemIdFromInputSystemHash(const Hash128& hash) const;
    const EnlightenSystemInformation* GetEnlightenSystemForInputSystemHash(const Hash128& hash) const;
    const EnlightenSystemAtlasInformation* GetSystemAtlasForInputSystemHash(const Hash128& hash) const;
    // Null for a null system or an atlas index outside the atlases.
    const EnlightenSystemAtlasInformation* GetSystemAtlas(const EnlightenSystemInformation* system) const;

    void GetRadiositySystemHashes(dynamic_array<Hash128>& out) const;
    void GetProbesetHashes(dynamic_array<Hash128>& out) const;

    // ---- Terrains ----
    bool GetTerrainMainChunkSystemId(int& systemId, int terrainInstanceID, int* chunksX, int* chunksY) const;
    bool GetTerrainChunkUVST(Vector4f& st, int terrainInstanceID, const Hash128& inputSystemHash) const;
    bool GetTerrainNumChunks(int& chunksX, int& chunksY, const Hash128& inputSystemHash) const;

    // The record's UV placement, corrected for a statically batched renderer's own realtime
    // scale and offset (the BaseRenderer form lies with the renderers).
    static Vector4f GetDynamicLightmapSTInSystem(const EnlightenRendererPlacement& renderer,
                                                 const EnlightenRendererInformation& record);

    // ---- Scene ranges and merging ----
    void SetSceneHandle(int sceneHandle);
    int FindSceneIndex(int sceneHandle) const { return ::FindSceneIndex(m_SceneRanges, sceneHandle); }
    void Append(int sceneHandle, const EnlightenSceneMapping& other);
    // The realtime-lightmap remap of what follows the erased scene; no-move for the last range
    // or an index outside the ranges.
    RemapLightmapIndex Erase(int sceneIndex);
    void BuildRemapTables();

    const dynamic_array<EnlightenRendererInformation>& GetRenderers() const { return m_Renderers; }
    const dynamic_array<EnlightenSystemInformation>& GetSystems() const { return m_Systems; }
    const dynamic_array<Hash128>& GetProbesets() const { return m_Probesets; }
    const dynamic_array<SceneRange>& GetSceneRanges() const { return m_SceneRanges; }
    const dynamic_array<EnlightenSystemAtlasInformation>& GetSystemAtlases() const { return m_SystemAtlases; }
    const dynamic_array<EnlightenTerrainChunksInformation>& GetTerrainChunks() const { return m_TerrainChunks; }
    // Filling a table by code (tests, the data writer): set the arrays, then BuildRemapTables.
    dynamic_array<EnlightenRendererInformation>& GetRenderersForWriting() { return m_Renderers; }
    dynamic_array<EnlightenSystemInformation>& GetSystemsForWriting() { return m_Systems; }
    dynamic_array<Hash128>& GetProbesetsForWriting() { return m_Probesets; }
    dynamic_array<EnlightenSystemAtlasInformation>& GetSystemAtlasesForWriting() { return m_SystemAtlases; }
    dynamic_array<EnlightenTerrainChunksInformation>& GetTerrainChunksForWriting() { return m_TerrainChunks; }

private:
    // The system's renderer range when it lies inside the renderer records.
    bool IsSystemValid(std::size_t systemIndex) const;
    bool IsTerrainRecordValid(const EnlightenTerrainChunksInformation& terrain) const;
    bool TerrainRefersTo(const EnlightenTerrainChunksInformation& terrain, int terrainInstanceID) const;

    dynamic_array<EnlightenRendererInformation> m_Renderers;
    dynamic_array<EnlightenSystemInformation> m_Systems;
    dynamic_array<Hash128> m_Probesets;
    dynamic_array<SceneRange> m_SceneRanges;
    dynamic_array<EnlightenSystemAtlasInformation> m_SystemAtlases;
    dynamic_array<EnlightenTerrainChunksInformation> m_TerrainChunks;
    vector_map<int, unsigned int> m_RendererLookup;
    // Per system: whether its renderer range and atlas index hold (built with the look-up).
    dynamic_array<std::uint8_t> m_ValidSystems;
};

template <class TransferFunction> void EnlightenRendererInformation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(renderer, "renderer");
    transfer.Transfer(dynamicLightmapSTInSystem, "dynamicLightmapSTInSystem");
    transfer.Transfer(systemId, "systemId");
    transfer.Transfer(instanceHash, "instanceHash");
}

template <class TransferFunction> void EnlightenSystemInformation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(rendererIndex, "rendererIndex");
    transfer.Transfer(rendererSize, "rendererSize");
    transfer.Transfer(atlasIndex, "atlasIndex");
    transfer.Transfer(atlasOffsetX, "atlasOffsetX");
    transfer.Transfer(atlasOffsetY, "atlasOffsetY");
    transfer.Transfer(inputSystemHash, "inputSystemHash");
    transfer.Transfer(radiositySystemHash, "radiositySystemHash");
}

template <class TransferFunction> void EnlightenSystemAtlasInformation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(atlasSize, "atlasSize");
    transfer.Transfer(atlasHash, "atlasHash");
    transfer.Transfer(firstSystemId, "firstSystemId");
}

template <class TransferFunction> void EnlightenTerrainChunksInformation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(firstSystemId, "firstSystemId");
    transfer.Transfer(numChunksInX, "numChunksInX");
    transfer.Transfer(numChunksInY, "numChunksInY");
}

template <class TransferFunction> void EnlightenSceneMapping::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Renderers, "m_Renderers");
    transfer.Transfer(m_Systems, "m_Systems");
    transfer.Transfer(m_Probesets, "m_Probesets");
    transfer.Transfer(m_SystemAtlases, "m_SystemAtlases");
    transfer.Transfer(m_TerrainChunks, "m_TerrainChunks");
    if (transfer.IsReading())
        BuildRemapTables();
}
