#pragma once
// The skinning part of a mesh's shared record: bind poses and per-vertex bone influences,
// with the two- and one-bone forms derived on demand and dropped whenever the skin changes.
// Weights are used as stored: nothing here normalises or sorts them.

#include "runtime/containers/DynamicArray.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/serialize/SerializeTraits.h"

#include <cstdint>

struct BoneWeights4
{
    float weight[4] = {0, 0, 0, 0};
    std::int32_t boneIndex[4] = {0, 0, 0, 0};
};
static_assert(sizeof(BoneWeights4) == 32);

struct BoneWeights2
{
    float weight[2] = {0, 0};
    std::int32_t boneIndex[2] = {0, 0};
};
static_assert(sizeof(BoneWeights2) == 16);

struct MeshSkinningData
{
    dynamic_array<Matrix4x4f> m_BindPose;
    dynamic_array<BoneWeights4> m_Skin; // empty or one per vertex, 16-byte aligned
    dynamic_array<BoneWeights2> m_CachedBoneWeights2;
    dynamic_array<std::int32_t> m_CachedBoneWeights1;

    MeshSkinningData();
    // The caches go with every change of the skin.
    void ClearSkinCache();
};

// "BoneWeights4": "weight[0]" to "weight[3]", then "boneIndex[0]" to "boneIndex[3]"; its
// memory is its 32 stored bytes.
template <>
struct SerializeTraits<BoneWeights4> : SerializeTraitsBase<BoneWeights4>
{
    static constexpr bool kIsPlainData = true;
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 32;
    static const char* GetTypeString(const BoneWeights4* = nullptr) { return "BoneWeights4"; }
    template <class TransferFunction>
    static void Transfer(BoneWeights4& data, TransferFunction& transfer)
    {
        static const char* const kWeights[4] = {"weight[0]", "weight[1]", "weight[2]", "weight[3]"};
        static const char* const kBones[4] = {"boneIndex[0]", "boneIndex[1]", "boneIndex[2]", "boneIndex[3]"};
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(data.weight[i], kWeights[i]);
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(data.boneIndex[i], kBones[i]);
    }
};
