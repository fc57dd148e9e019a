#pragma once
// One stage of a pass with every compiled variant of it, one sub-program per keyword set.
// A draw's keyword set is mapped to the exact variant when one exists, else to the best
// partial match; the answer is cached per keyword set, and variants that fail on the device
// are listed so that they are never chosen again. The main thread, render jobs and the render
// thread match at once: the cache and the unsupported list each have their own spin lock,
// never held together, and GPU programs are made outside both.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/ShaderKeywordSet.h"
#include "runtime/gfxdevice/SpinReadWriteLock.h"

#include <sparsehash/dense_hash_map>

#include <atomic>
#include <cstdint>
#include <functional>

class PropertyNamesSet;
class Shader;

namespace Quellform
{
class Pass;
class SubProgram;
struct SerializedProgram;

// The outcome of matching a variant.
enum ShaderSnippetResult : std::int32_t
{
    kShaderSnippetResultFound = 0,
    // The stage cannot be served (a draw then takes the error shader's programs).
    kShaderSnippetResultError = 1,
    // The chosen variant could not be made on the device: ask again for the next best.
    kShaderSnippetResultFailed = 2,
};

// XXH32 of the set's 32 bytes with the engine's seed.
std::uint32_t ComputeShaderKeywordSetHash(const ShaderKeywordSet& keywords);

// The index of the candidate that scores best for the wanted set (+1 per keyword both have,
// -16 per keyword the candidate has and the request lacks; ties keep the earlier), skipping
// candidates equal to an entry of `excluded`; -1 when none is left.
int FindBestMatchingShaderKeywordSet(const ShaderKeywordSet& wanted, const dynamic_array<ShaderKeywordSet>& candidates,
                                     const dynamic_array<ShaderKeywordSet>* excluded);

class Program
{
public:
    Program(MemLabelId label, int expectedCount, ShaderType type);
    // Hands every sub-program to the device to dispose of.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // A new program holding one reference, with the variants of the stored program that the
    // device can run; the first is compiled at once.
    static Program* CreateFromSerializedProgram(const SerializedProgram& serialized, ShaderType type, int gpuProgramID,
                                                PropertyNamesSet* names, const Shader* owner);

    // One reference per render state that holds the program; the last release destroys it.
    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // Takes ownership. A variant whose GPU program the device refuses is listed as unsupported
    // and freed at once, except on the null device.
    void AddSubProgram(SubProgram* subProgram);
    // The variant for the wanted keywords (compiled on first use), or null when the stage has
    // none to offer. `result` is kShaderSnippetResultFailed when the chosen variant failed on
    // the device: it is then listed as unsupported (with its own keyword set too when
    // `outKeywords` is given, which receives it) and the next call picks another.
    SubProgram* GetMatchingSubProgram(const Shader* shader, const Pass* pass, const ShaderKeywordSet& wanted,
                                      std::uint32_t stageMask, ShaderKeywordSet* outKeywords,
                                      ShaderSnippetResult& result)
    {
        return GetMatchingSubProgram(shader, pass, wanted, ComputeShaderKeywordSetHash(wanted), stageMask, outKeywords,
                                     result);
    }
    // The same with the set's hash computed by the caller (once for all stages of a pass).
    SubProgram* GetMatchingSubProgram(const Shader* shader, const Pass* pass, const ShaderKeywordSet& wanted,
                                      std::uint32_t wantedHash, std::uint32_t stageMask, ShaderKeywordSet* outKeywords,
                                      ShaderSnippetResult& result);
    // The best variant among the supported ones, without compiling or caching.
    SubProgram* FindBestMatchingSubProgram(const ShaderKeywordSet& wanted);
    // Compiles the variant if needed and, when it failed, marks it as GetMatchingSubProgram does.
    void EnsureCompiledAndMarkUnsupportedIfFailed(SubProgram* subProgram, const ShaderKeywordSet& wanted,
                                                  ShaderKeywordSet* outKeywords, ShaderSnippetResult& result);
    void MarkVariantAsUnsupported(const ShaderKeywordSet& keywords);
    // Neither takes a program lock: callers hold their own state lock, and remove variants
    // only while rendering is not split into jobs.
    bool HasMatchingVariants(const dynamic_array<ShaderKeywordSet>& list) const;
    void RemoveVariants(const dynamic_array<ShaderKeywordSet>& list);
    void ComputeSupportsShadows();

    bool IsSupported(const Shader* shader) const;
    bool GetSupportsShadows() const { return m_SupportsShadows; }
    ShaderType GetShaderType() const { return m_ShaderType; }
    std::int32_t GetGpuProgramID() const { return m_GpuProgramID; }
    void SetGpuProgramID(std::int32_t id) { m_GpuProgramID = id; }
    const dynamic_array<SubProgram*>& GetSubPrograms() const { return m_SubPrograms; }
    const dynamic_array<ShaderKeywordSet>& GetVariantKeywords() const { return m_VariantKeywords; }

    const dynamic_array<ShaderKeywordSet>& BeginReadUnsupportedVariants()
    {
        m_UnsupportedLock.ReadLock();
        return m_UnsupportedVariants;
    }
    void EndReadUnsupportedVariants() { m_UnsupportedLock.ReadUnlock(); }
    dynamic_array<ShaderKeywordSet>& BeginWriteUnsupportedVariants()
    {
        m_UnsupportedLock.WriteLock();
        return m_UnsupportedVariants;
    }
    void EndWriteUnsupportedVariants() { m_UnsupportedLock.WriteUnlock(); }

private:
    struct CacheKey
    {
        ShaderKeywordSet keywords;
        std::uint32_t hash;
        bool operator==(const CacheKey& o) const { return hash == o.hash && keywords == o.keywords; }
    };
    struct CacheKeyHash
    {
        std::size_t operator()(const CacheKey& key) const { return key.hash; }
    };
    // The engine's container allocator, with the member types the hash map's tables expect.
    template <class T>
    struct CacheAllocator : stl_allocator<T, kMemSTLId>
    {
        typedef T* pointer;
        typedef const T* const_pointer;
        typedef T& reference;
        typedef const T& const_reference;
        template <class U>
        struct rebind
        {
            typedef CacheAllocator<U> other;
        };
        CacheAllocator() noexcept = default;
        template <class U>
        CacheAllocator(const CacheAllocator<U>&) noexcept
        {
        }
        std::size_t max_size() const noexcept { return static_cast<std::size_t>(-1) / sizeof(T); }
    };
    typedef google::dense_hash_map<CacheKey, SubProgram*, CacheKeyHash, std::equal_to<CacheKey>,
                                   CacheAllocator<std::pair<const CacheKey, SubProgram*>>>
        VariantCache;

    static void InitCache(VariantCache& cache);
    // True when the variant has a GPU program the device can run (or the device is the null
    // device, which runs none and refuses none).
    static bool IsUsable(const SubProgram& subProgram);

    MemLabelId m_Label;
    std::atomic<std::int32_t> m_RefCount{1};
    dynamic_array<SubProgram*> m_SubPrograms;
    dynamic_array<ShaderKeywordSet> m_VariantKeywords;
    VariantCache m_Cache;
    SpinReadWriteLock m_CacheLock;
    dynamic_array<ShaderKeywordSet> m_UnsupportedVariants;
    SpinReadWriteLock m_UnsupportedLock;
    std::int32_t m_GpuProgramID = -1;
    ShaderType m_ShaderType;
    bool m_AnyVariantAdded = false;
    bool m_SupportsShadows = false;
};
} // namespace Quellform
