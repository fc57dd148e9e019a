/*
 * Answers capability queries from values fixed at construction or set later, and makes textures
 * and command queues that it does not keep. A sample-count query can be added once to a device
 * that lacks one. SetFeatureQueries replaces the feature-set and working-set answers as a whole.
 */
#include "platform/metal/MTLDevice.h"

#include "platform/metal/MTLCallLog.h"
#include "platform/metal/MTLCommandQueue.h"

MTLDevice::MTLDevice(const core::string& name, bool lowPower, bool removable, std::uint32_t sampleCountMask,
                     bool knowsSampleCountQuery)
    : m_Name(name),
      m_LowPower(lowPower),
      m_Removable(removable),
      m_SampleCountMask(sampleCountMask),
      m_KnowsSampleCountQuery(knowsSampleCountQuery)
{
}

MTLRef<MTLTexture> MTLDevice::NewTexture(const MTLTextureDescriptor& descriptor)
{
    MTLCallLog::Record("newTexture %ux%u format %u type %u samples %u mips %u storage %u usage %u", descriptor.width,
                       descriptor.height, descriptor.pixelFormat, descriptor.textureType, descriptor.sampleCount,
                       descriptor.mipmapLevelCount, descriptor.storageMode, descriptor.usage);
    // The request is logged first, so a zero width or height still shows in the log even though no
    // texture is made.
    if (descriptor.width == 0 || descriptor.height == 0)
        return nullptr;
    return MTLRef<MTLTexture>::Adopt(new MTLTexture(descriptor));
}

MTLRef<MTLCommandQueue> MTLDevice::NewCommandQueue()
{
    return MTLRef<MTLCommandQueue>::Adopt(new MTLCommandQueue());
}

bool MTLDevice::SupportsTextureSampleCount(std::uint32_t count) const
{
    if (!m_KnowsSampleCountQuery)
        return false;
    // Count n is supported when bit n is set: with mask 0b10110, counts 1, 2 and 4 pass. Counts of
    // 32 or more are refused before the shift.
    return count < 32 && (m_SampleCountMask & (1u << count)) != 0;
}

void MTLDevice::AddSampleCountQuery(std::uint32_t sampleCountMask)
{
    // A device that already answers keeps its own mask, and the new mask is ignored.
    if (m_KnowsSampleCountQuery)
        return;
    m_SampleCountMask = sampleCountMask;
    m_KnowsSampleCountQuery = true;
}

bool MTLDevice::SupportsFeatureSet(std::uint32_t featureSet) const
{
    // A linear scan, so duplicate entries change nothing.
    for (std::uint32_t supported : m_FeatureSets)
        if (supported == featureSet)
            return true;
    return false;
}

void MTLDevice::SetFeatureQueries(const dynamic_array<std::uint32_t>& featureSets, bool knowsWorkingSetQuery,
                                  std::uint64_t recommendedMaxWorkingSetSize)
{
    m_FeatureSets = featureSets;
    m_KnowsWorkingSetQuery = knowsWorkingSetQuery;
    m_RecommendedMaxWorkingSetSize = recommendedMaxWorkingSetSize;
}
