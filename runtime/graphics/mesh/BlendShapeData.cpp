/*
 * Hashes channel names, gives blend-shape data its copy behaviour, and constructs and clears
 * skinning data. Every array is created with the Geometry memory label.
 */
#include "runtime/graphics/mesh/BlendShapeData.h"

#include "runtime/graphics/mesh/MeshSkinningData.h"
#include "runtime/utilities/CRC32.h"

#include <cstring>

std::uint32_t HashBlendShapeChannelName(const char* text)
{
    // A null pointer and the empty string both hash to 0, so an unnamed channel matches a lookup
    // by hash 0.
    const std::size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length == 0)
        return 0;
    return CRCDone(CRCFeed(CRCBegin(), reinterpret_cast<const std::uint8_t*>(text), length));
}

void BlendShapeChannel::SetName(const char* text)
{
    // A null name is stored as the empty string, and the hash is taken from the same input, so the
    // two stay consistent.
    name.assign(text != nullptr ? text : "", kMemGeometry);
    nameHash = HashBlendShapeChannelName(text);
}

BlendShapeData::BlendShapeData() : vertices(kMemGeometry), shapes(kMemGeometry), fullWeights(kMemGeometry)
{
}

// Delegates to the default constructor so the arrays get their labels before the assignment copies
// elements into them.
BlendShapeData::BlendShapeData(const BlendShapeData& other) : BlendShapeData()
{
    *this = other;
}

BlendShapeData& BlendShapeData::operator=(const BlendShapeData& other)
{
    // Guards self-assignment, where assigning each array from itself would be pointless.
    if (this == &other)
        return *this;
    vertices.assign(other.vertices.begin(), other.vertices.end());
    shapes.assign(other.shapes.begin(), other.shapes.end());
    channels = other.channels;
    fullWeights.assign(other.fullWeights.begin(), other.fullWeights.end());
    return *this;
}

MeshSkinningData::MeshSkinningData()
    : m_BindPose(kMemGeometry), m_Skin(kMemGeometry), m_CachedBoneWeights2(kMemGeometry),
      m_CachedBoneWeights1(kMemGeometry)
{
}

void MeshSkinningData::ClearSkinCache()
{
    m_CachedBoneWeights2.clear();
    m_CachedBoneWeights1.clear();
}
