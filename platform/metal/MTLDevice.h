#pragma once
// A Metal device: its name and kind, the textures and command queues made on it, and the
// sample counts it can render with. Made only from the device list of MetalDevices (which
// is empty on this machine unless a test describes devices).

#include "platform/metal/MTLObject.h"
#include "platform/metal/MTLTexture.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

#include <cstdint>

class MTLCommandQueue;

class MTLDevice : public MTLObject
{
public:
    // sampleCountMask: bit n set when n samples are supported; knowsSampleCountQuery: whether
    // the system's device answers the query at all (older systems need it added).
    MTLDevice(const core::string& name, bool lowPower, bool removable, std::uint32_t sampleCountMask,
              bool knowsSampleCountQuery);

    const core::string& GetName() const { return m_Name; }
    bool IsLowPower() const { return m_LowPower; }
    bool IsRemovable() const { return m_Removable; }

    // A new texture (the caller owns the reference); none for an empty size.
    MTLRef<MTLTexture> NewTexture(const MTLTextureDescriptor& descriptor);
    MTLRef<MTLCommandQueue> NewCommandQueue();
    bool RespondsToSupportsTextureSampleCount() const { return m_KnowsSampleCountQuery; }
    // Asked of a device that lacks the query, answers only what the added query answers.
    bool SupportsTextureSampleCount(std::uint32_t count) const;
    // Gives a device without the query one that answers the mask.
    void AddSampleCountQuery(std::uint32_t sampleCountMask);

    // supportsFeatureSet: the feature-set numbers the device answers yes to.
    bool SupportsFeatureSet(std::uint32_t featureSet) const;
    // Older systems' devices lack the working-set query (respondsToSelector: says no).
    bool RespondsToRecommendedMaxWorkingSetSize() const { return m_KnowsWorkingSetQuery; }
    // Bytes; 0 from a device without the query.
    std::uint64_t GetRecommendedMaxWorkingSetSize() const
    {
        return m_KnowsWorkingSetQuery ? m_RecommendedMaxWorkingSetSize : 0;
    }
    // What the system's device answers to those queries (set when the device is made).
    void SetFeatureQueries(const dynamic_array<std::uint32_t>& featureSets, bool knowsWorkingSetQuery,
                           std::uint64_t recommendedMaxWorkingSetSize);

private:
    core::string m_Name;
    bool m_LowPower;
    bool m_Removable;
    std::uint32_t m_SampleCountMask;
    bool m_KnowsSampleCountQuery;
    dynamic_array<std::uint32_t> m_FeatureSets;
    bool m_KnowsWorkingSetQuery = false;
    std::uint64_t m_RecommendedMaxWorkingSetSize = 0;
};
