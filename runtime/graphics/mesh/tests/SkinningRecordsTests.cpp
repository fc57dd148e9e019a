/*
 * Checks the memory layout of skinning records and the hashing and copying of blend shape data.
 * SkinMeshInfo::Allocate is expected to return one 64-byte-aligned block holding the header, then
 * the cached bone poses at GetPoseOffset, then the blend shape weights right behind the last pose,
 * with each field given a starting value; Deallocate releases the block.
 */
#include "runtime/graphics/mesh/BlendShapeData.h"
#include "runtime/graphics/mesh/MeshSkinningData.h"

#include "runtime/gfxdevice/SkinMeshInfo.h"
#include "runtime/math/Matrix4x4f.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SkinningRecords, OneBlockWithTheAlignedPoseAndTheWeightsBehindIt)
{
    for (int bones : {0, 1, 7})
    {
        // Bone counts 0, 1 and 7 include the case with no bones; index 2 of the weights is read
        // below.
        SkinMeshInfo* info = SkinMeshInfo::Allocate(bones, 3);
        const auto base = reinterpret_cast<std::uintptr_t>(info);
        EXPECT_EQ(base % 64, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info->cachedPose) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info->cachedPose) - base, SkinMeshInfo::GetPoseOffset());
        EXPECT_GE(SkinMeshInfo::GetPoseOffset(), sizeof(SkinMeshInfo));
        EXPECT_EQ(info->boneCount, bones);
        // Even with no bones one pose slot is reserved, so the weights start max(bones, 1)
        // matrices past cachedPose; e.g. 7 bones put them 7 matrices in, 0 bones put them 1 matrix
        // in.
        const int poses = bones > 0 ? bones : 1;
        EXPECT_EQ(reinterpret_cast<float*>(info->cachedPose + poses), info->blendshapeWeights);
        EXPECT_EQ(info->blendshapeWeights[2], 0.0f);
        // The last pose slot starts as the identity matrix, compared byte for byte.
        EXPECT_EQ(std::memcmp(&info->cachedPose[poses - 1], &Matrix4x4f::identity, sizeof(Matrix4x4f)), 0);
        EXPECT_EQ(info->refCount.load(), 1);
        EXPECT_TRUE(info->releaseAfterJob);
        EXPECT_EQ(info->vertexWritePtr, nullptr);
        SkinMeshInfo::Deallocate(info);
    }
}

TEST(SkinningRecords, ChannelNamesHashAsZlibAndBlendShapesCopyWhole)
{
    BlendShapeChannel channel;
    channel.SetName("smile");
    EXPECT_EQ(channel.nameHash, 0x028A030Fu); // zlib.crc32(b"smile")
    channel.SetName("");
    // An empty name hashes to zero.
    EXPECT_EQ(channel.nameHash, 0u);

    BlendShapeData data;
    data.vertices.push_back(BlendShapeVertex{Vector3f(1, 0, 0), Vector3f(), Vector3f(), 4});
    data.shapes.push_back(BlendShape{0, 1, false, false});
    data.channels.emplace_back();
    data.channels.back().SetName("smile");
    data.fullWeights.push_back(100.0f);
    BlendShapeData copy(data);
    // Self-assignment must leave every member intact.
    copy = copy;
    EXPECT_EQ(copy.vertices.size(), 1u);
    EXPECT_EQ(copy.vertices[0].index, 4u);
    EXPECT_EQ(copy.channels[0].nameHash, 0x028A030Fu);
    EXPECT_EQ(copy.fullWeights[0], 100.0f);

    MeshSkinningData skin;
    skin.m_CachedBoneWeights2.resize_initialized(3);
    skin.ClearSkinCache();
    // ClearSkinCache drops the cached two-bone weights.
    EXPECT_TRUE(skin.m_CachedBoneWeights2.empty());
}
