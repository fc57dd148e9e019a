/*
 * Lays out the cache's slots and sends the changed ones to GL. Create gives each value parameter a
 * run of words in one shared float array, recording its offset and capacity and returning its
 * location. Writers then go through CompareAndStore, which stamps a slot only when its bytes
 * change and raises the newest stamp. Submit later walks the entries and makes one glUniform call
 * for each slot stamped at or after a threshold, picking the call from the parameter's rows,
 * columns, type and flags. Create must run first, and Submit reads params by the same index Create
 * used.
 */
#include "runtime/gfxdevice/opengles/UniformCacheGLES.h"

#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include <cstring>

namespace
{
// New words are set with memcpy, so the fill is fixed by its bits; CompareAndStore compares bytes,
// not floats.
constexpr std::uint32_t kQuietNaN = 0x7FC00000u;
// A 4 x 4 matrix kept as four vectors (the vectorised matrices of translated shaders).
constexpr std::uint8_t kUploadAsVectors = 2;
} // namespace

// Offsets are running sums of word counts. For example, a float4 (1 element, 1x4) followed by a
// float4x4 array of 2 (2x4x4) gives the first slot offset 0 and 4 words, and the second offset 4
// and 32 words, for a total of 36.
void UniformCacheGLES::Create(const GpuProgramParameters::ValueParameterArray& params,
                              dynamic_array<std::int32_t>& locationsOut)
{
    // resize_uninitialized leaves these arrays unset; the loop below writes every index under
    // params.size().
    m_Entries.resize_uninitialized(params.size());
    m_Capacities.resize_uninitialized(params.size());
    locationsOut.resize_uninitialized(params.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < params.size(); ++i)
    {
        const GpuProgramParameters::ValueParameter& param = params[i];
        // The product of elements, rows and columns is taken in 32 bits.
        const std::uint32_t words = static_cast<std::uint32_t>(param.GetElementCount()) * param.m_RowCount *
                                    param.m_ColCount;
        // Stamp 0 means a slot nobody stored into is submitted only when the threshold is 0.
        m_Entries[i] = Entry{param.m_Name.index, static_cast<std::int32_t>(total), 0};
        m_Capacities[i] = words;
        locationsOut[i] = param.m_Index;
        total += words;
    }
    // Only words past the previous size get the NaN fill; words that existed before this Create
    // keep their contents.
    const std::size_t old = m_Values.size();
    m_Values.resize_uninitialized(total);
    for (std::size_t i = old; i < total; ++i)
        std::memcpy(&m_Values[i], &kQuietNaN, 4);
}

bool UniformCacheGLES::CompareAndStore(std::size_t i, const void* words, std::uint32_t count, bool compare,
                                       std::uint32_t stamp)
{
    // A count above the slot is cut to its capacity, so a long write stops at the slot's end: 16
    // words into a 4-word slot copy 16 bytes.
    if (count > m_Capacities[i])
        count = m_Capacities[i];
    float* slot = GetValues(i);
    const std::size_t bytes = static_cast<std::size_t>(count) * 4;
    // With compare off the words are copied and stamped even when equal. The compare is bytewise,
    // so 0.0 and -0.0 differ, and a NaN matches only its own bits.
    if (compare && std::memcmp(slot, words, bytes) == 0)
        return false;
    std::memcpy(slot, words, bytes);
    // Stamp also raises m_NewestStamp, which lets Submit return early.
    Stamp(i, stamp);
    return true;
}

void UniformCacheGLES::Submit(ApiGLES& api, std::uint32_t threshold,
                              const GpuProgramParameters::ValueParameterArray& params,
                              const dynamic_array<std::int32_t>& locations) const
{
    // When the newest stamp is below threshold, no slot can qualify: threshold 7 with newest stamp
    // 6 returns at once.
    if (threshold > m_NewestStamp)
        return;
    // Walks only the indices both arrays hold, so a longer or shorter parameter array is cut to
    // the shorter length.
    const std::size_t count = m_Entries.size() < params.size() ? m_Entries.size() : params.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        const Entry& entry = m_Entries[i];
        // The test is "at least": a slot stamped 5 is sent for threshold 5 but not for threshold
        // 6.
        if (entry.stamp < threshold)
            continue;
        // A missing location, or a negative one (GL's answer for an inactive uniform), skips the
        // slot.
        const GLint location = i < locations.size() ? locations[i] : -1;
        if (location < 0)
            continue;
        const GpuProgramParameters::ValueParameter& param = params[i];
        const GLsizei elements = static_cast<GLsizei>(param.GetElementCount());
        // valueOffset counts floats, so it indexes m_Values directly.
        const float* values = m_Values.data() + entry.valueOffset;
        // The slot holds raw 32-bit words; integer uniforms read the same words as int or
        // unsigned.
        const GLint* ints = reinterpret_cast<const GLint*>(values);
        const GLuint* uints = reinterpret_cast<const GLuint*>(values);
        if (param.m_RowCount == 4 && param.m_ColCount == 4)
        {
            // With the vectors flag, each 4x4 element goes as four float4, so an array of 2 sends
            // 8 vectors. Otherwise the matrices are sent untransposed.
            if ((param.m_Flags & kUploadAsVectors) != 0)
                api.glUniform4fv(location, elements * 4, values);
            else
                api.glUniformMatrix4fv(location, elements, GL_FALSE, values);
        }
        else if (param.m_RowCount == 3 && param.m_ColCount == 3)
            api.glUniformMatrix3fv(location, elements, GL_FALSE, values);
        else if (param.m_RowCount == 1)
        {
            // Any type other than float or unsigned int is sent as signed int.
            const bool isFloat = param.m_Type == kShaderParamFloat;
            const bool isUnsigned = param.m_Type == kShaderParamUInt;
            switch (param.m_ColCount)
            {
            case 1:
                isFloat ? api.glUniform1fv(location, elements, values)
                : isUnsigned ? api.glUniform1uiv(location, elements, uints)
                             : api.glUniform1iv(location, elements, ints);
                break;
            case 2:
                isFloat ? api.glUniform2fv(location, elements, values)
                : isUnsigned ? api.glUniform2uiv(location, elements, uints)
                             : api.glUniform2iv(location, elements, ints);
                break;
            case 3:
                isFloat ? api.glUniform3fv(location, elements, values)
                : isUnsigned ? api.glUniform3uiv(location, elements, uints)
                             : api.glUniform3iv(location, elements, ints);
                break;
            case 4:
                isFloat ? api.glUniform4fv(location, elements, values)
                : isUnsigned ? api.glUniform4uiv(location, elements, uints)
                             : api.glUniform4iv(location, elements, ints);
                break;
            // Row vectors wider than 4, and shapes matching no branch above (such as 2x2 or 3x4),
            // send nothing.
            default:
                break;
            }
        }
    }
}
