/*
 * Maps draw keyword sets to compiled stage variants. Variants are added at load and then looked up
 * concurrently; each request is served from a hash cache first, otherwise by scoring every
 * supported variant. A chosen variant is compiled on first use. If the device cannot run it, its
 * keywords join the unsupported list and the answer is not cached, so the next request scores
 * again without it.
 */
#include "runtime/shaders/shaderimpl/Program.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/shaders/shaderimpl/ShaderExtHooks.h"
#include "runtime/shaders/shaderimpl/SubProgram.h"
#include "runtime/utilities/XXHash.h"

#include <bit>
#include <climits>

namespace Quellform
{
namespace
{
constexpr std::uint32_t kKeywordSetHashSeed = 0x8F37154Bu;
// The built-in shadow keywords: depth, screen and cube shadows.
constexpr int kShadowKeywords[] = {5, 6, 7};

bool IsNullDevice()
{
    const GfxDevice* device = GetUncheckedGfxDevice();
    return device != nullptr && device->GetRenderer() == kGfxRendererNull;
}

// The device disposes of the sub-programs it has met; without one there is nothing to tell.
void DisposeSubProgram(SubProgram* subProgram)
{
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->DestroySubProgram(subProgram);
    else
        delete subProgram;
}

bool IsListed(const dynamic_array<ShaderKeywordSet>& list, const ShaderKeywordSet& keywords)
{
    for (const ShaderKeywordSet& entry : list)
        if (entry == keywords)
            return true;
    return false;
}
} // namespace

std::uint32_t ComputeShaderKeywordSetHash(const ShaderKeywordSet& keywords)
{
    return XXH32(keywords.GetWords(), kMaxShaderKeywords / 8, kKeywordSetHashSeed);
}

int FindBestMatchingShaderKeywordSet(const ShaderKeywordSet& wanted, const dynamic_array<ShaderKeywordSet>& candidates,
                                     const dynamic_array<ShaderKeywordSet>* excluded)
{
    // With wanted {A,B}, candidate {A} scores 1, {A,B,C} scores 2-16=-14 and {} scores 0, so {A}
    // wins; one extra keyword outweighs up to 15 shared ones.
    int best = -1;
    int bestScore = INT_MIN;
    const std::uint64_t* want = wanted.GetWords();
    for (std::size_t i = 0; i < candidates.size(); ++i)
    {
        const std::uint64_t* have = candidates[i].GetWords();
        int score = 0;
        for (int w = 0; w < kMaxShaderKeywords / 64; ++w)
            score += std::popcount(want[w] & have[w]) - 16 * std::popcount(have[w] & ~want[w]);
        // The score is compared before the exclusion check, so an excluded candidate only costs
        // its scoring. The first candidate that is not excluded is taken whatever its score,
        // because best is still -1.
        if (score <= bestScore && best != -1)
            continue;
        if (excluded != nullptr && IsListed(*excluded, candidates[i]))
            continue;
        best = static_cast<int>(i);
        bestScore = score;
    }
    return best;
}

Program::Program(MemLabelId label, int expectedCount, ShaderType type)
    : m_Label(label), m_SubPrograms(kMemDynamicArray), m_VariantKeywords(kMemDynamicArray),
      m_UnsupportedVariants(kMemDynamicArray), m_ShaderType(type)
{
    if (expectedCount > 0)
    {
        m_SubPrograms.reserve(static_cast<std::size_t>(expectedCount));
        m_VariantKeywords.reserve(static_cast<std::size_t>(expectedCount));
    }
    InitCache(m_Cache);
}

Program::~Program()
{
    for (SubProgram* subProgram : m_SubPrograms)
        if (subProgram != nullptr)
            DisposeSubProgram(subProgram);
}

void Program::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference. acq_rel makes the other holders' earlier writes visible to the deleting thread.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        plx_delete(this, m_Label);
}

void Program::InitCache(VariantCache& cache)
{
    // dense_hash_map needs a reserved empty key before any find or insert; the set with every
    // keyword enabled, together with its hash, is used as that key.
    ShaderKeywordSet all;
    for (int i = 0; i < kMaxShaderKeywords; ++i)
        all.Enable(i);
    cache.set_empty_key(CacheKey{all, ComputeShaderKeywordSetHash(all)});
}

bool Program::IsUsable(const SubProgram& subProgram)
{
    const GpuProgram* program = subProgram.GetGpuProgram();
    return (program != nullptr && program->IsSupported()) || IsNullDevice();
}

void Program::AddSubProgram(SubProgram* subProgram)
{
    m_AnyVariantAdded = true;
    const GpuProgram* program = subProgram->GetGpuProgram();
    // An accepted variant keeps its sub-program and its keyword set at the same index in the two
    // arrays, which matching relies on. A refused variant keeps only its keyword set, and the list
    // is written under its lock because matching threads read it.
    if (program == nullptr || program->IsSupported() || IsNullDevice())
    {
        m_SubPrograms.push_back(subProgram);
        m_VariantKeywords.push_back(subProgram->GetKeywords());
        return;
    }
    {
        SpinReadWriteLock::AutoWriteLock lock(m_UnsupportedLock);
        m_UnsupportedVariants.push_back(subProgram->GetKeywords());
    }
    delete subProgram;
}

void Program::EnsureCompiledAndMarkUnsupportedIfFailed(SubProgram* subProgram, const ShaderKeywordSet& wanted,
                                                       ShaderKeywordSet* outKeywords, ShaderSnippetResult& result)
{
    if (subProgram == nullptr)
        return;
    if (subProgram->GetGpuProgram() == nullptr)
        subProgram->Compile();
    if (IsUsable(*subProgram))
        return;
    // Marking the requested set excludes any variant with exactly those keywords. With
    // outKeywords, the chosen variant's own set is excluded as well, so a later match moves past
    // it.
    MarkVariantAsUnsupported(wanted);
    if (outKeywords != nullptr)
    {
        MarkVariantAsUnsupported(subProgram->GetKeywords());
        *outKeywords = subProgram->GetKeywords();
    }
    result = kShaderSnippetResultFailed;
}

SubProgram* Program::GetMatchingSubProgram(const Shader*, const Pass*, const ShaderKeywordSet& wanted,
                                           std::uint32_t wantedHash, std::uint32_t, ShaderKeywordSet* outKeywords,
                                           ShaderSnippetResult& result)
{
    result = kShaderSnippetResultFound;
    if (m_GpuProgramID == -1 && m_SubPrograms.empty())
        return nullptr;

    bool pluginVariantNeeded = false;
    if (ShaderExtPluginKeywordsEnabled(wanted))
        pluginVariantNeeded = ShaderExtIsCustomPluginVariantNeeded(m_ShaderType);

    const CacheKey key{wanted, wantedHash};
    {
        SpinReadWriteLock::AutoReadLock lock(m_CacheLock);
        VariantCache::const_iterator it = m_Cache.find(key);
        if (it != m_Cache.end())
        {
            SubProgram* cached = it->second;
            // A cached answer is reused unless a plugin variant is needed and the cached variant
            // lacks the plugin keywords; in that case matching runs again.
            if (!pluginVariantNeeded || cached == nullptr || ShaderExtPluginKeywordsEnabled(cached->GetKeywords()))
                return cached;
        }
    }

    int index;
    {
        SpinReadWriteLock::AutoReadLock lock(m_UnsupportedLock);
        index = FindBestMatchingShaderKeywordSet(wanted, m_VariantKeywords, &m_UnsupportedVariants);
    }
    // No lock is held while compiling, so two threads may match the same set at once. insert keeps
    // whichever entry landed first, yet each thread returns its own result.
    SubProgram* found = index >= 0 ? m_SubPrograms[static_cast<std::size_t>(index)] : nullptr;
    if (found != nullptr)
    {
        EnsureCompiledAndMarkUnsupportedIfFailed(found, wanted, outKeywords, result);
        // A failed variant is returned but not cached, so the next request scores again with it
        // excluded.
        if (result == kShaderSnippetResultFailed)
            return found;
    }

    SpinReadWriteLock::AutoWriteLock lock(m_CacheLock);
    // Null answers are cached too, so a set that has no variant is not scored again.
    m_Cache.insert(VariantCache::value_type(key, found));
    return found;
}

SubProgram* Program::FindBestMatchingSubProgram(const ShaderKeywordSet& wanted)
{
    SpinReadWriteLock::AutoReadLock lock(m_UnsupportedLock);
    const int index = FindBestMatchingShaderKeywordSet(wanted, m_VariantKeywords, &m_UnsupportedVariants);
    return index >= 0 ? m_SubPrograms[static_cast<std::size_t>(index)] : nullptr;
}

void Program::MarkVariantAsUnsupported(const ShaderKeywordSet& keywords)
{
    SpinReadWriteLock::AutoWriteLock lock(m_UnsupportedLock);
    if (!IsListed(m_UnsupportedVariants, keywords))
        m_UnsupportedVariants.push_back(keywords);
}

bool Program::HasMatchingVariants(const dynamic_array<ShaderKeywordSet>& list) const
{
    for (const ShaderKeywordSet& keywords : list)
        if (IsListed(m_VariantKeywords, keywords))
            return true;
    return false;
}

void Program::RemoveVariants(const dynamic_array<ShaderKeywordSet>& list)
{
    // The cache is emptied first because its entries may point at sub-programs that are disposed
    // of below.
    VariantCache fresh;
    InitCache(fresh);
    m_Cache.swap(fresh);
    for (const ShaderKeywordSet& keywords : list)
    {
        for (std::size_t i = 0; i < m_VariantKeywords.size();)
        {
            if (m_VariantKeywords[i] != keywords)
            {
                ++i;
                continue;
            }
            // Swap-and-pop keeps the two arrays aligned but reorders them. i is not advanced, so
            // the entry moved into slot i is checked too, and every duplicate of the set is
            // removed.
            SubProgram* removed = m_SubPrograms[i];
            m_SubPrograms[i] = m_SubPrograms.back();
            m_VariantKeywords[i] = m_VariantKeywords.back();
            m_SubPrograms.pop_back();
            m_VariantKeywords.pop_back();
            if (removed != nullptr)
                DisposeSubProgram(removed);
        }
    }
}

void Program::ComputeSupportsShadows()
{
    bool supports = false;
    for (const ShaderKeywordSet& keywords : m_VariantKeywords)
        for (int keyword : kShadowKeywords)
            supports = supports || keywords.IsEnabled(keyword);
    m_SupportsShadows = supports;
}

bool Program::IsSupported(const Shader*) const
{
    // False when no variant was added, when every added variant was refused, or when removal left
    // none.
    return m_AnyVariantAdded && !m_SubPrograms.empty();
}
} // namespace Quellform
