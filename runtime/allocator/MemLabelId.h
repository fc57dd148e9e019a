/*
 * Defines how memory labels are numbered and the value type that carries one. The enumeration
 * gives each built-in identifier an explicit number. MemLabelId wraps one 32-bit identifier so a
 * label travels by value, and the kMem constants give callers a ready label for every enumerator.
 * kMemLabelCount, kFirstCustomMemLabel and kCustomMemLabelSlots mark where the built-in range ends
 * and how far the custom range reaches; the memory manager uses them to size its label table and
 * to tell a custom label from a built-in one. AllocateOptions holds the per-request flags that
 * Allocate and Reallocate take along with the label.
 */
#pragma once
// Memory labels. Every heap block of the engine is allocated under a label and freed with
// the same label; the label decides which allocator serves the block, so memory of one
// kind lives in one heap and can be measured per heap. Identifiers 0 to 143 are the
// built-in labels below; 144 to 655 name custom allocators registered at run time.

#include <cstdint>

// The underlying type is fixed at 32 bits, so an enumerator converts without loss into
// MemLabelId::identifier. That field must also hold custom identifiers past the last enumerator.
enum MemLabelIdentifier : std::int32_t
{
    // Identifiers 0 to 4 form the temporary range. The memory manager's IsTemporaryLabel checks
    // exactly 0 to 4, and its Deallocate single-lookup path starts above 4, so a new temporary
    // label cannot simply be appended at the end of the enumeration.
    kMemTempLabelsId = 0,
    // TempAlloc is the one label served by the calling thread's stack allocator. When that stack
    // returns null, the manager retries the request under TempOverflow (3).
    kMemTempAllocId = 1,
    kMemTempJobAllocId = 2,
    kMemTempOverflowId = 3,
    kMemTempBackgroundJobAllocId = 4,
    // First identifier outside the temporary range. The manager's Deallocate serves identifiers 5
    // through 143 with a single table lookup.
    kMemRegularLabelsId = 5,
    kMemDefaultId = 6,
    kMemPermanentId = 7,
    kMemLogId = 8,
    kMemNewDeleteId = 9,
    kMemMallocFreeId = 10,
    // In the standard set this label is served directly by the default allocator's worker-thread
    // heap. It is also the thread label reported for every label left on the default allocator.
    kMemThreadId = 11,
    kMemPVSId = 12,
    // In the standard set this is the thread label of the geometry and texture labels, and it is
    // itself served by the graphics worker heap.
    kMemManagerId = 13,
    kMemDynamicGeometryId = 14,
    kMemVertexDataId = 15,
    kMemImmediateGeometryId = 16,
    kMemGeometryId = 17,
    kMemBatchedGeometryId = 18,
    kMemParticlesId = 19,
    kMemTextureId = 20,
    kMemShaderId = 21,
    kMemMaterialId = 22,
    kMemTextureCacheId = 23,
    kMemGfxDeviceId = 24,
    kMemGfxThreadId = 25,
    kMemAnimationId = 26,
    kMemAudioId = 27,
    kMemAudioDataId = 28,
    kMemAudioProcessingId = 29,
    kMemAudioTempId = 30,
    kMemFMODId = 31,
    kMemFMODStreamId = 32,
    kMemFMODSampleId = 33,
    kMemFMODExtraDSPId = 34,
    kMemFontId = 35,
    kMemPhysicsId = 36,
    kMemPhysics2DId = 37,
    kMemSerializationId = 38,
    kMemInputId = 39,
    kMemIOId = 40,
    kMemIO2Id = 41,
    kMemThreadStackId = 42,
    kMemJobSchedulerId = 43,
    kMemTextAssetId = 44,
    kMemGarbageCollectorId = 45,
    kMemGLibId = 46,
    kMemGLibImageId = 47,
    kMemMonoId = 48,
    kMemMonoCodeId = 49,
    kMemScriptingNativeRuntimeId = 50,
    kMemBaseObjectId = 51,
    kMemResourceId = 52,
    kMemRendererId = 53,
    kMemTransformId = 54,
    kMemFileId = 55,
    kMemNetworkId = 56,
    kMemWebCamId = 57,
    kMemProfilerId = 58,
    kMemMemoryProfilerId = 59,
    kMemMemoryProfilerStringId = 60,
    kMemCullingId = 61,
    kMemSkinningId = 62,
    kMemTerrainId = 63,
    kMemTerrainPhysicsId = 64,
    kMemWindId = 65,
    kMemShadowId = 66,
    kMemSTLId = 67,
    kMemStringId = 68,
    kMemStaticStringId = 69,
    kMemDynamicArrayId = 70,
    kMemHashMapId = 71,
    kMemUTF16StringId = 72,
    kMemUtilityId = 73,
    kMemCurlId = 74,
    kMemPoolAllocId = 75,
    kMemAIId = 76,
    kMemTypeTreeId = 77,
    kMemScriptManagerId = 78,
    kMemSubstanceId = 79,
    kMemSpritesId = 80,
    kMemSpriteAtlasId = 81,
    kMemGIId = 82,
    kMemPnetId = 83,
    kMemClusterRendererId = 84,
    kMemClusterInputId = 85,
    kMemDirectorId = 86,
    kMemGPUMemoryId = 87,
    kMemCloudServiceId = 88,
    kMemWebRequestId = 89,
    kMemVRId = 90,
    kMemARId = 91,
    kMemSceneManagerId = 92,
    kMemVideoId = 93,
    kMemLazyScriptCacheId = 94,
    kMemTilemapId = 95,
    kMemSpeechId = 96,
    kMemSceneLoadId = 97,
    kMemManagedAttributeManagerId = 98,
    kMemiOSReplayKitId = 99,
    kMemNativeArrayId = 100,
    kMemScreenCaptureId = 101,
    kMemCameraId = 102,
    kMemTestId = 103,
    kMemEditorGuiId = 104,
    kMemEditorUtilityId = 105,
    kMemVersionControlId = 106,
    kMemUndoBufferId = 107,
    kMemUndoId = 108,
    kMemAssetDatabaseId = 109,
    kMemAssetUsageId = 110,
    kMemStreamingManagerId = 111,
    kMemPreviewImageId = 112,
    kMemAssetImporterId = 113,
    kMemRestServiceId = 114,
    kMemFBXImporterId = 115,
    kMemEditorGiId = 116,
    kMemYamlId = 117,
    kMemReserved118Id = 118,
    kMemPlenxConnectId = 119,
    kMemWebViewCallbackId = 120,
    kMemVorrelId = 121,
    kMemZolvexId = 122,
    kMemDrivenPropertiesId = 123,
    kMemNimbalClientId = 124,
    kMemWebSocketClientId = 125,
    // Both the standard and the system set route this label to the fallback heap rather than to
    // their default allocator.
    kMemBootstrapId = 126,
    kMemPSP2GXMBuffersId = 127,
    kMemPSP2GXMVertexDataId = 128,
    kMemPS4ShaderUcodeId = 129,
    kMemTLSId = 130,
    kMemXboxOneGpuOnionMemoryId = 131,
    kMemXboxOneGpuGarlicMemoryId = 132,
    kMemWiiUMP4Id = 133,
    kMemCafeOSDynLoadId = 134,
    // Has an ordinary table entry: the standard and system sets route it to their default
    // allocator, like any label they do not override.
    kMemInvalidAllocId = 135,
    kMemSketchUpId = 136,
    kMemSpatialMappingId = 137,
    kMemGestureRecognitionId = 138,
    kMemHolographicPersistenceId = 139,
    kMemHolographicSharingId = 140,
    kMemHolographicAnchorsId = 141,
    kMemAssetReferenceId = 142,
    kMemCachingManagerId = 143,
    // Number of built-in identifiers and the bound of every loop that fills the manager's label
    // table. It equals kFirstCustomMemLabel, so the built-in and custom ranges meet with no gap or
    // overlap, and adding a built-in label means raising both.
    kMemLabelCount = 144,
};

// A custom label's identifier is this value plus its slot index: slot 0 gives 144 and slot 511
// gives 655.
inline constexpr std::int32_t kFirstCustomMemLabel = 144;
// With 512 slots, 144 + 512 = 656 is the first identifier past the custom range. The manager hands
// out exactly 656 when every slot is taken, and no allocator is found for it.
inline constexpr std::int32_t kCustomMemLabelSlots = 512;

// A label, passed by value. Holds one identifier.
struct MemLabelId
{
    // Defaults to kMemDefaultId (6), so a label that is never set is routed like Default.
    std::int32_t identifier = kMemDefaultId;

    // Labels compare by identifier alone, so a label built with MakeMemLabel equals the named
    // constant with the same number.
    constexpr bool operator==(const MemLabelId& o) const { return identifier == o.identifier; }
    constexpr bool operator!=(const MemLabelId& o) const { return identifier != o.identifier; }
    // True for every identifier from 144 up, including 656 and anything past the 512 slots. It
    // therefore tells which range a label falls in, not whether an allocator is registered for it.
    // Negative identifiers are not custom.
    constexpr bool IsCustom() const { return identifier >= kFirstCustomMemLabel; }
};
// The label is passed by value through every allocation call, and this assertion keeps it a single
// 32-bit word.
static_assert(sizeof(MemLabelId) == 4, "a memory label is a 32-bit value");

// No range check: any 32-bit value becomes a label. The manager uses this to build labels for
// identifiers 0 to 143 in loops and for custom slots.
inline constexpr MemLabelId MakeMemLabel(std::int32_t identifier) { return MemLabelId{identifier}; }

// One constant per enumerator, each holding the identifier of the same name. These labels, not the
// raw enumerators, are what the allocation functions take.
inline constexpr MemLabelId kMemTempLabels{kMemTempLabelsId};
inline constexpr MemLabelId kMemTempAlloc{kMemTempAllocId};
inline constexpr MemLabelId kMemTempJobAlloc{kMemTempJobAllocId};
inline constexpr MemLabelId kMemTempOverflow{kMemTempOverflowId};
inline constexpr MemLabelId kMemTempBackgroundJobAlloc{kMemTempBackgroundJobAllocId};
inline constexpr MemLabelId kMemRegularLabels{kMemRegularLabelsId};
inline constexpr MemLabelId kMemDefault{kMemDefaultId};
inline constexpr MemLabelId kMemPermanent{kMemPermanentId};
inline constexpr MemLabelId kMemLog{kMemLogId};
inline constexpr MemLabelId kMemNewDelete{kMemNewDeleteId};
inline constexpr MemLabelId kMemMallocFree{kMemMallocFreeId};
inline constexpr MemLabelId kMemThread{kMemThreadId};
inline constexpr MemLabelId kMemPVS{kMemPVSId};
inline constexpr MemLabelId kMemManager{kMemManagerId};
inline constexpr MemLabelId kMemDynamicGeometry{kMemDynamicGeometryId};
inline constexpr MemLabelId kMemVertexData{kMemVertexDataId};
inline constexpr MemLabelId kMemImmediateGeometry{kMemImmediateGeometryId};
inline constexpr MemLabelId kMemGeometry{kMemGeometryId};
inline constexpr MemLabelId kMemBatchedGeometry{kMemBatchedGeometryId};
inline constexpr MemLabelId kMemParticles{kMemParticlesId};
inline constexpr MemLabelId kMemTexture{kMemTextureId};
inline constexpr MemLabelId kMemShader{kMemShaderId};
inline constexpr MemLabelId kMemMaterial{kMemMaterialId};
inline constexpr MemLabelId kMemTextureCache{kMemTextureCacheId};
inline constexpr MemLabelId kMemGfxDevice{kMemGfxDeviceId};
inline constexpr MemLabelId kMemGfxThread{kMemGfxThreadId};
inline constexpr MemLabelId kMemAnimation{kMemAnimationId};
inline constexpr MemLabelId kMemAudio{kMemAudioId};
inline constexpr MemLabelId kMemAudioData{kMemAudioDataId};
inline constexpr MemLabelId kMemAudioProcessing{kMemAudioProcessingId};
inline constexpr MemLabelId kMemAudioTemp{kMemAudioTempId};
inline constexpr MemLabelId kMemFMOD{kMemFMODId};
inline constexpr MemLabelId kMemFMODStream{kMemFMODStreamId};
inline constexpr MemLabelId kMemFMODSample{kMemFMODSampleId};
inline constexpr MemLabelId kMemFMODExtraDSP{kMemFMODExtraDSPId};
inline constexpr MemLabelId kMemFont{kMemFontId};
inline constexpr MemLabelId kMemPhysics{kMemPhysicsId};
inline constexpr MemLabelId kMemPhysics2D{kMemPhysics2DId};
inline constexpr MemLabelId kMemSerialization{kMemSerializationId};
inline constexpr MemLabelId kMemInput{kMemInputId};
inline constexpr MemLabelId kMemIO{kMemIOId};
inline constexpr MemLabelId kMemIO2{kMemIO2Id};
inline constexpr MemLabelId kMemThreadStack{kMemThreadStackId};
inline constexpr MemLabelId kMemJobScheduler{kMemJobSchedulerId};
inline constexpr MemLabelId kMemTextAsset{kMemTextAssetId};
inline constexpr MemLabelId kMemGarbageCollector{kMemGarbageCollectorId};
inline constexpr MemLabelId kMemGLib{kMemGLibId};
inline constexpr MemLabelId kMemGLibImage{kMemGLibImageId};
inline constexpr MemLabelId kMemMono{kMemMonoId};
inline constexpr MemLabelId kMemMonoCode{kMemMonoCodeId};
inline constexpr MemLabelId kMemScriptingNativeRuntime{kMemScriptingNativeRuntimeId};
inline constexpr MemLabelId kMemBaseObject{kMemBaseObjectId};
inline constexpr MemLabelId kMemResource{kMemResourceId};
inline constexpr MemLabelId kMemRenderer{kMemRendererId};
inline constexpr MemLabelId kMemTransform{kMemTransformId};
inline constexpr MemLabelId kMemFile{kMemFileId};
inline constexpr MemLabelId kMemNetwork{kMemNetworkId};
inline constexpr MemLabelId kMemWebCam{kMemWebCamId};
inline constexpr MemLabelId kMemProfiler{kMemProfilerId};
inline constexpr MemLabelId kMemMemoryProfiler{kMemMemoryProfilerId};
inline constexpr MemLabelId kMemMemoryProfilerString{kMemMemoryProfilerStringId};
inline constexpr MemLabelId kMemCulling{kMemCullingId};
inline constexpr MemLabelId kMemSkinning{kMemSkinningId};
inline constexpr MemLabelId kMemTerrain{kMemTerrainId};
inline constexpr MemLabelId kMemTerrainPhysics{kMemTerrainPhysicsId};
inline constexpr MemLabelId kMemWind{kMemWindId};
inline constexpr MemLabelId kMemShadow{kMemShadowId};
inline constexpr MemLabelId kMemSTL{kMemSTLId};
inline constexpr MemLabelId kMemString{kMemStringId};
inline constexpr MemLabelId kMemStaticString{kMemStaticStringId};
inline constexpr MemLabelId kMemDynamicArray{kMemDynamicArrayId};
inline constexpr MemLabelId kMemHashMap{kMemHashMapId};
inline constexpr MemLabelId kMemUTF16String{kMemUTF16StringId};
inline constexpr MemLabelId kMemUtility{kMemUtilityId};
inline constexpr MemLabelId kMemCurl{kMemCurlId};
inline constexpr MemLabelId kMemPoolAlloc{kMemPoolAllocId};
inline constexpr MemLabelId kMemAI{kMemAIId};
inline constexpr MemLabelId kMemTypeTree{kMemTypeTreeId};
inline constexpr MemLabelId kMemScriptManager{kMemScriptManagerId};
inline constexpr MemLabelId kMemSubstance{kMemSubstanceId};
inline constexpr MemLabelId kMemSprites{kMemSpritesId};
inline constexpr MemLabelId kMemSpriteAtlas{kMemSpriteAtlasId};
inline constexpr MemLabelId kMemGI{kMemGIId};
inline constexpr MemLabelId kMemPnet{kMemPnetId};
inline constexpr MemLabelId kMemClusterRenderer{kMemClusterRendererId};
inline constexpr MemLabelId kMemClusterInput{kMemClusterInputId};
inline constexpr MemLabelId kMemDirector{kMemDirectorId};
inline constexpr MemLabelId kMemGPUMemory{kMemGPUMemoryId};
inline constexpr MemLabelId kMemCloudService{kMemCloudServiceId};
inline constexpr MemLabelId kMemWebRequest{kMemWebRequestId};
inline constexpr MemLabelId kMemVR{kMemVRId};
inline constexpr MemLabelId kMemAR{kMemARId};
inline constexpr MemLabelId kMemSceneManager{kMemSceneManagerId};
inline constexpr MemLabelId kMemVideo{kMemVideoId};
inline constexpr MemLabelId kMemLazyScriptCache{kMemLazyScriptCacheId};
inline constexpr MemLabelId kMemTilemap{kMemTilemapId};
inline constexpr MemLabelId kMemSpeech{kMemSpeechId};
inline constexpr MemLabelId kMemSceneLoad{kMemSceneLoadId};
inline constexpr MemLabelId kMemManagedAttributeManager{kMemManagedAttributeManagerId};
inline constexpr MemLabelId kMemiOSReplayKit{kMemiOSReplayKitId};
inline constexpr MemLabelId kMemNativeArray{kMemNativeArrayId};
inline constexpr MemLabelId kMemScreenCapture{kMemScreenCaptureId};
inline constexpr MemLabelId kMemCamera{kMemCameraId};
inline constexpr MemLabelId kMemTest{kMemTestId};
inline constexpr MemLabelId kMemEditorGui{kMemEditorGuiId};
inline constexpr MemLabelId kMemEditorUtility{kMemEditorUtilityId};
inline constexpr MemLabelId kMemVersionControl{kMemVersionControlId};
inline constexpr MemLabelId kMemUndoBuffer{kMemUndoBufferId};
inline constexpr MemLabelId kMemUndo{kMemUndoId};
inline constexpr MemLabelId kMemAssetDatabase{kMemAssetDatabaseId};
inline constexpr MemLabelId kMemAssetUsage{kMemAssetUsageId};
inline constexpr MemLabelId kMemStreamingManager{kMemStreamingManagerId};
inline constexpr MemLabelId kMemPreviewImage{kMemPreviewImageId};
inline constexpr MemLabelId kMemAssetImporter{kMemAssetImporterId};
inline constexpr MemLabelId kMemRestService{kMemRestServiceId};
inline constexpr MemLabelId kMemFBXImporter{kMemFBXImporterId};
inline constexpr MemLabelId kMemEditorGi{kMemEditorGiId};
inline constexpr MemLabelId kMemYaml{kMemYamlId};
inline constexpr MemLabelId kMemReserved118{kMemReserved118Id};
inline constexpr MemLabelId kMemPlenxConnect{kMemPlenxConnectId};
inline constexpr MemLabelId kMemWebViewCallback{kMemWebViewCallbackId};
inline constexpr MemLabelId kMemVorrel{kMemVorrelId};
inline constexpr MemLabelId kMemZolvex{kMemZolvexId};
inline constexpr MemLabelId kMemDrivenProperties{kMemDrivenPropertiesId};
inline constexpr MemLabelId kMemNimbalClient{kMemNimbalClientId};
inline constexpr MemLabelId kMemWebSocketClient{kMemWebSocketClientId};
inline constexpr MemLabelId kMemBootstrap{kMemBootstrapId};
inline constexpr MemLabelId kMemPSP2GXMBuffers{kMemPSP2GXMBuffersId};
inline constexpr MemLabelId kMemPSP2GXMVertexData{kMemPSP2GXMVertexDataId};
inline constexpr MemLabelId kMemPS4ShaderUcode{kMemPS4ShaderUcodeId};
inline constexpr MemLabelId kMemTLS{kMemTLSId};
inline constexpr MemLabelId kMemXboxOneGpuOnionMemory{kMemXboxOneGpuOnionMemoryId};
inline constexpr MemLabelId kMemXboxOneGpuGarlicMemory{kMemXboxOneGpuGarlicMemoryId};
inline constexpr MemLabelId kMemWiiUMP4{kMemWiiUMP4Id};
inline constexpr MemLabelId kMemCafeOSDynLoad{kMemCafeOSDynLoadId};
inline constexpr MemLabelId kMemInvalidAlloc{kMemInvalidAllocId};
inline constexpr MemLabelId kMemSketchUp{kMemSketchUpId};
inline constexpr MemLabelId kMemSpatialMapping{kMemSpatialMappingId};
inline constexpr MemLabelId kMemGestureRecognition{kMemGestureRecognitionId};
inline constexpr MemLabelId kMemHolographicPersistence{kMemHolographicPersistenceId};
inline constexpr MemLabelId kMemHolographicSharing{kMemHolographicSharingId};
inline constexpr MemLabelId kMemHolographicAnchors{kMemHolographicAnchorsId};
inline constexpr MemLabelId kMemAssetReference{kMemAssetReferenceId};
inline constexpr MemLabelId kMemCachingManager{kMemCachingManagerId};

// Name that statistics and the out-of-memory report print for a built-in label;
// "Custom" for every identifier above 143 (and for negative ones).
const char* GetMemLabelName(MemLabelId label);

// Allocation options: a 32-bit set of which only bit 0 is used.
enum AllocateOptions : std::uint32_t
{
    // No flags: a failed allocation produces the out-of-memory report, and an overflowing request
    // is logged as a fatal error.
    kAllocateOptionNone = 0,
    // A failed allocation returns null without the out-of-memory report, and an overflow
    // report is a warning instead of an error.
    kAllocateOptionReturnNullIfOutOfMemory = 1u << 0,
};
