#pragma once
// The last values written to a GLSL program's plain uniforms, one slot per value parameter
// of its layout, each stamped with the application that last changed it. Writers compare
// against the slot and store (with their stamp) only what differs; before a draw the bound
// program variant submits every slot stamped since its own last submit. So an unchanged
// value costs a compare and no GL call, and variants of one program share the values.
// Device thread only.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"

#include <cstdint>
#include <cstring>

class ApiGLES;

class UniformCacheGLES
{
public:
    struct Entry
    {
        std::int32_t name = 0;
        std::int32_t valueOffset = 0; // in floats
        std::uint32_t stamp = 0;
    };

    UniformCacheGLES() : m_Values(kMemShader) {}

    // One slot per parameter, sized by its elements, rows and columns and filled with quiet
    // NaN so that the first write always counts as a change; locationsOut receives each
    // parameter's location.
    void Create(const GpuProgramParameters::ValueParameterArray& params, dynamic_array<std::int32_t>& locationsOut);
    // Uploads, at the given locations, every slot whose stamp is at least threshold.
    void Submit(ApiGLES& api, std::uint32_t threshold, const GpuProgramParameters::ValueParameterArray& params,
                const dynamic_array<std::int32_t>& locations) const;

    std::size_t GetCount() const { return m_Entries.size(); }
    // The slot of parameter i: its words and its capacity in words.
    float* GetValues(std::size_t i) { return m_Values.data() + m_Entries[i].valueOffset; }
    std::uint32_t GetCapacity(std::size_t i) const { return m_Capacities[i]; }
    void SetStamp(std::size_t i, std::uint32_t stamp) { Stamp(i, stamp); }
    const Entry& GetEntry(std::size_t i) const { return m_Entries[i]; }

    // Stores words when count words differ from the slot (or always, when compare is off);
    // count is cut to the slot. True when stored.
    bool CompareAndStore(std::size_t i, const void* words, std::uint32_t count, bool compare, std::uint32_t stamp);
    // The same for one float4 (the slot holds at least one): the common case, kept inline.
    bool CompareAndStore4(std::size_t i, const void* words, std::uint32_t stamp)
    {
        float* slot = GetValues(i);
        if (std::memcmp(slot, words, 16) == 0)
            return false;
        std::memcpy(slot, words, 16);
        Stamp(i, stamp);
        return true;
    }

private:
    void Stamp(std::size_t i, std::uint32_t stamp)
    {
        m_Entries[i].stamp = stamp;
        if (stamp > m_NewestStamp)
            m_NewestStamp = stamp;
    }

    dynamic_array<Entry> m_Entries{kMemShader};
    // The newest stamp of any slot: a submit below it has something to upload.
    std::uint32_t m_NewestStamp = 0;
    dynamic_array<std::uint32_t> m_Capacities{kMemShader};
    dynamic_array<float, 16> m_Values;
};
