/*
 * Implements the GI runtime services that lighting reads: a process-wide runtime manager held in a
 * start-up-ordered static, a lazily built default falloff table, an ambient-probe bake that gives
 * zero, and the creation, hashing and freeing of counted falloff-table holders.
 * GetDefaultFalloffTable samples the attenuation curve, passes the samples to
 * PlenxInputLightFalloffTable::Create and wraps the new holder in a handle through Adopt, so the
 * manager's handle owns the holder's first reference. That handle lives in its own GI-label block,
 * which the manager's destructor destroys and frees. Holders free their kit table and then
 * themselves in Deallocate, which Release calls when the count runs out.
 */
#include "runtime/interfaces/GIModuleStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/interfaces/LightFalloffTable.h"
#include "runtime/math/LightAttenuation.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/utilities/SpookyHash.h"

#include <new>

namespace
{
RuntimeStatic<EnlightenRuntimeManager> s_RuntimeManager(kMemGI, 16, "GI", "EnlightenRuntimeManager");
} // namespace

EnlightenRuntimeManager* EnlightenRuntimeManager::Get()
{
    return s_RuntimeManager.Get();
}

EnlightenRuntimeManager::~EnlightenRuntimeManager()
{
    // Null when GetDefaultFalloffTable was never called, and then there is nothing to free.
    if (m_DefaultFalloffTable != nullptr)
    {
        // The handle was placement-built in a raw block, so its destructor runs explicitly before
        // the block goes back to the GI label. That destructor releases the manager's reference,
        // which frees the holder unless a light still retains it.
        m_DefaultFalloffTable->~LightFalloffRefcountedDataHandle();
        free_alloc_internal(m_DefaultFalloffTable, kMemGI);
    }
}

const LightFalloffRefcountedDataHandle<PlenxInputLightFalloffTable>& EnlightenRuntimeManager::GetDefaultFalloffTable()
{
    // The table is built only on the first call; later calls return the same handle, so every
    // caller shares one holder.
    if (m_DefaultFalloffTable == nullptr)
    {
        float values[Enlighten::InputLightFalloffTable::kSampleCount];
        for (int i = 0; i < Enlighten::InputLightFalloffTable::kSampleCount; ++i)
        {
            // Evenly spaced distances from 0 to 1 in 12 steps: for i = 6, s = 6 / 12 = 0.5, so
            // sample 6 is the attenuation at s² = 0.25.
            const float s =
                static_cast<float>(i) / static_cast<float>(Enlighten::InputLightFalloffTable::kSampleCount - 1);
            values[i] = LightAttenuateNormalized(s * s);
        }
        void* block = malloc_internal(sizeof(LightFalloffRefcountedDataHandle<PlenxInputLightFalloffTable>),
                                      alignof(LightFalloffRefcountedDataHandle<PlenxInputLightFalloffTable>), kMemGI,
                                      kAllocateOptionNone, __FILE__, __LINE__);
        // Create returns a holder with count 1, and Adopt takes that reference without retaining,
        // so the count stays 1 and belongs to the manager's handle.
        m_DefaultFalloffTable = new (block) LightFalloffRefcountedDataHandle<PlenxInputLightFalloffTable>(
            LightFalloffRefcountedDataHandle<PlenxInputLightFalloffTable>::Adopt(
                PlenxInputLightFalloffTable::Create(values)));
    }
    // The reference stays valid until the manager is destroyed; a caller that copies it retains
    // the holder.
    return *m_DefaultFalloffTable;
}

void AmbientProbeBaker::BakeAmbientProbe(Material*, SphericalHarmonicsL2& probe)
{
    // The skybox material is ignored and every coefficient of the probe becomes zero.
    probe.SetZero();
}

// ---- The shared falloff tables -----------------------------------------------------------

Hash128 HashFalloffValues(const float values[Enlighten::InputLightFalloffTable::kSampleCount])
{
    Hash128 hash;
    // Both seeds start at 0, and SpookyHash writes the two 64-bit halves of its result back into
    // them. The hash covers raw bytes, so 0.0 and -0.0 give different hashes.
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    SpookyHash::Hash128(values, sizeof(float) * Enlighten::InputLightFalloffTable::kSampleCount, &first, &second);
    hash.hashData.u64[0] = first;
    hash.hashData.u64[1] = second;
    return hash;
}

PlenxInputLightFalloffTable*
PlenxInputLightFalloffTable::Create(const float values[Enlighten::InputLightFalloffTable::kSampleCount])
{
    // The kit table gets its own 16-byte aligned GI block, apart from the holder, so Deallocate
    // frees two blocks.
    void* tableBlock =
        malloc_internal(sizeof(Enlighten::InputLightFalloffTable), 16, kMemGI, kAllocateOptionNone, __FILE__, __LINE__);
    Enlighten::InputLightFalloffTable* table = new (tableBlock) Enlighten::InputLightFalloffTable();
    table->reserved[0] = 0;
    table->reserved[1] = 0;
    for (int i = 0; i < Enlighten::InputLightFalloffTable::kSampleCount; ++i)
        table->values[i] = values[i];
    table->one = 1.0f;
    void* block = malloc_internal(sizeof(PlenxInputLightFalloffTable), alignof(PlenxInputLightFalloffTable), kMemGI,
                                  kAllocateOptionNone, __FILE__, __LINE__);
    // The constructor is private, so only Create makes holders. RefcountedData starts the count at
    // 1, and that is the reference handed to the caller.
    PlenxInputLightFalloffTable* holder = new (block) PlenxInputLightFalloffTable();
    holder->m_Table = table;
    return holder;
}

void PlenxInputLightFalloffTable::Deallocate()
{
    // Order matters: m_Table is freed while the holder is still intact, and the holder's own block
    // goes last; after that, this must not be touched.
    free_alloc_internal(m_Table, kMemGI);
    this->~PlenxInputLightFalloffTable();
    free_alloc_internal(this, kMemGI);
}
