/*
 * Bit-packs arrays: floats quantised linearly between their minimum and maximum, unsigned integers
 * at the width of their largest value, and rotations as 32-bit codes of a header and three
 * components. Packing goes through BitWriter, which ORs each value low bit first into zeroed
 * bytes. Unpacking goes through BitReader, which can start at any item's bit position and reads
 * the same layout on either host byte order.
 */
#include "runtime/graphics/mesh/PackedBitVector.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Appends values OR-ed into bytes that start at zero.
class BitWriter
{
public:
    // The bytes must start at zero and hold every bit written, and each value must fit in its
    // bits, since any higher bit would be OR-ed into the next item.
    explicit BitWriter(std::uint8_t* data) : m_Data(data) {}
    void Write(std::uint32_t value, int bits)
    {
        int written = 0;
        while (written < bits)
        {
            // Writes as many bits as fit in the current byte: 5 in 3 bits at bit 6 puts its low
            // two bits in bits 6 and 7, then its top bit at bit 0 of the next byte.
            m_Data[m_Byte] |= static_cast<std::uint8_t>((value >> written) << m_Bit);
            const int taken = bits - written < 8 - m_Bit ? bits - written : 8 - m_Bit;
            m_Bit += taken;
            written += taken;
            if (m_Bit == 8)
            {
                m_Bit = 0;
                ++m_Byte;
            }
        }
    }

private:
    std::uint8_t* m_Data;
    std::size_t m_Byte = 0;
    int m_Bit = 0;
};

// Reads items of up to 32 bits from a bit position on, a 64-bit word at a time; never reads
// past the data's size.
class BitReader
{
public:
    BitReader(const std::uint8_t* data, std::size_t size, std::uint64_t bitPosition)
        : m_Data(data), m_Size(size), m_Position(bitPosition)
    {
    }
    std::uint32_t Read(int bits)
    {
        const std::size_t byte = static_cast<std::size_t>(m_Position >> 3);
        const int shift = static_cast<int>(m_Position & 7);
        std::uint64_t word = 0;
        // A shift of at most 7 plus at most 32 bits fits in one 64-bit word; near the end fewer
        // bytes are copied and the rest read as zero.
        if (byte + 8 <= m_Size)
            std::memcpy(&word, m_Data + byte, 8);
        else if (byte < m_Size)
            std::memcpy(&word, m_Data + byte, m_Size - byte);
        // Puts the bytes in little-endian order, matching BitWriter's lowest-bit-first layout.
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        m_Position += static_cast<std::uint64_t>(bits);
        const std::uint64_t mask = bits >= 32 ? 0xFFFFFFFFull : ((std::uint64_t(1) << bits) - 1);
        return static_cast<std::uint32_t>((word >> shift) & mask);
    }

private:
    const std::uint8_t* m_Data;
    std::size_t m_Size;
    std::uint64_t m_Position;
};

std::size_t BytesFor(std::uint64_t items, int bits)
{
    // Rounds up to whole bytes: 5 items of 3 bits are 15 bits, so 2 bytes.
    return static_cast<std::size_t>((items * static_cast<std::uint64_t>(bits) + 7) / 8);
}

int SignificantBits(std::uint32_t value)
{
    // Width the value needs: 0 gives 0, 7 gives 3, 256 gives 9.
    return value == 0 ? 0 : 32 - std::countl_zero(value);
}

template <class T>
void PackIntegers(PackedIntVector& vector, const T* data, int count)
{
    if (count < 1)
    {
        vector.m_NumItems = 0;
        vector.m_BitSize = 0;
        vector.m_Data.clear();
        return;
    }
    std::uint32_t largest = 0;
    for (int i = 0; i < count; ++i)
        largest = data[i] > largest ? data[i] : largest;
    // For {3, 7, 2} the largest is 7, so 3 bits each, 9 bits in 2 bytes.
    const int bits = SignificantBits(largest);
    vector.m_NumItems = static_cast<std::uint32_t>(count);
    vector.m_BitSize = static_cast<std::uint8_t>(bits);
    vector.m_Data.resize_initialized(BytesFor(static_cast<std::uint64_t>(count), bits));
    // All values zero: width 0 and no bytes, which the unpack turns back into zeros.
    if (bits == 0)
        return;
    BitWriter writer(vector.m_Data.data());
    for (int i = 0; i < count; ++i)
        writer.Write(data[i], bits);
}

template <class T>
void UnpackIntegers(const PackedIntVector& vector, T* out, std::uint32_t first, std::uint32_t count)
{
    const int bits = vector.m_BitSize;
    if (bits == 0)
    {
        for (std::uint32_t i = 0; i < count; ++i)
            out[i] = 0;
        return;
    }
    BitReader reader(vector.m_Data.data(), vector.m_Data.size(), static_cast<std::uint64_t>(first) * bits);
    for (std::uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<T>(reader.Read(bits));
}
} // namespace

// ---- Floats -------------------------------------------------------------------------------

void PackedFloatVector::PackFloats(const float* data, int itemsPerChunk, int chunkStride, int chunkCount, int bitSize,
                                   bool adjustBitSize)
{
    // The input is chunkCount chunks of itemsPerChunk floats, chunkStride bytes apart, so an
    // interleaved vertex channel can be packed where it lies; this first pass finds the range over
    // all of them.
    const std::uint8_t* base = reinterpret_cast<const std::uint8_t*>(data);
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    for (int c = 0; c < chunkCount; ++c)
    {
        const float* chunk = reinterpret_cast<const float*>(base + static_cast<std::ptrdiff_t>(c) * chunkStride);
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            minimum = chunk[i] < minimum ? chunk[i] : minimum;
            maximum = chunk[i] > maximum ? chunk[i] : maximum;
        }
    }
    m_Range = maximum - minimum;
    if (m_Range > 0 && adjustBitSize)
        bitSize += static_cast<int>(std::ceil(std::log2(m_Range)));
    m_Start = minimum;
    m_NumItems = static_cast<std::uint32_t>(itemsPerChunk > 0 && chunkCount > 0 ? itemsPerChunk * chunkCount : 0);
    // A range far below one unit with adjustment can ask for no bits at all, which would
    // store every value as the minimum: at least one bit is kept.
    bitSize = bitSize > 24 ? 24 : bitSize < 1 ? 1 : bitSize;
    // Equal values take no bits and no bytes; only m_Start is kept, and the unpack returns it for
    // every item.
    m_BitSize = static_cast<std::uint8_t>(minimum == maximum ? 0 : bitSize);
    m_Data.clear();
    m_Data.resize_initialized(BytesFor(m_NumItems, m_BitSize));
    if (m_BitSize == 0)
        return;
    const float inverse = m_Range > 0 ? 1.0f / m_Range : 0.0f;
    const std::uint32_t largest = (1u << m_BitSize) - 1;
    const float scale = static_cast<float>(largest);
    BitWriter writer(m_Data.data());
    for (int c = 0; c < chunkCount; ++c)
    {
        const float* chunk = reinterpret_cast<const float*>(base + static_cast<std::ptrdiff_t>(c) * chunkStride);
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            // Rounds each value onto 0..largest: with start 0, range 10 and 4 bits, 2.5 gives 0.25
            // × 15 + 0.5 = 4.25, so q is 4, read back as 4 × 10 / 15 ≈ 2.67.
            float x = (chunk[i] - m_Start) * inverse;
            x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; // NaN becomes 0
            std::uint32_t q = static_cast<std::uint32_t>(x * scale + 0.5f);
            // At 24 bits, largest + 0.5 rounds up to 2^24 in float, so without this clamp q could
            // come out one past the width.
            q = q > largest ? largest : q;
            writer.Write(q, m_BitSize);
        }
    }
}

void PackedFloatVector::UnpackFloats(float* data, int itemsPerChunk, int chunkStride, int firstItem,
                                     int chunkCount) const
{
    if (chunkCount == -1)
        chunkCount = itemsPerChunk > 0 ? static_cast<int>(m_NumItems / static_cast<std::uint32_t>(itemsPerChunk)) : 0;
    if (chunkCount <= 0 || chunkStride == 0 || itemsPerChunk <= 0)
        return;
    // At width 0 the step is never used, because every q is 0 and every item equals m_Start.
    double scale = m_Range;
    if (m_BitSize != 0)
        scale /= static_cast<double>((std::uint64_t(1) << m_BitSize) - 1);
    const double start = m_Start;
    std::uint8_t* base = reinterpret_cast<std::uint8_t*>(data);
    BitReader reader(m_Data.data(), m_Data.size(), static_cast<std::uint64_t>(firstItem) * m_BitSize);
    for (int c = 0; c < chunkCount; ++c)
    {
        float* chunk = reinterpret_cast<float*>(base + static_cast<std::ptrdiff_t>(c) * chunkStride);
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            const std::uint32_t q = m_BitSize != 0 ? reader.Read(m_BitSize) : 0;
            chunk[i] = static_cast<float>(start + q * scale);
        }
    }
}

bool PackedFloatVector::IsConsistent() const
{
    return m_BitSize <= 32 && m_Data.size() >= BytesFor(m_NumItems, m_BitSize);
}

// ---- Integers -----------------------------------------------------------------------------

void PackedIntVector::PackInts(const std::uint16_t* data, int count)
{
    PackIntegers(*this, data, count);
}

void PackedIntVector::PackInts(const std::uint32_t* data, int count)
{
    PackIntegers(*this, data, count);
}

void PackedIntVector::UnpackInts(std::uint32_t* out, std::uint32_t first, std::uint32_t count) const
{
    UnpackIntegers(*this, out, first, count);
}

void PackedIntVector::UnpackInts(std::uint16_t* out, std::uint32_t first, std::uint32_t count) const
{
    UnpackIntegers(*this, out, first, count);
}

bool PackedIntVector::IsConsistent() const
{
    return m_BitSize <= 32 && m_Data.size() >= BytesFor(m_NumItems, m_BitSize);
}

// ---- Rotations ----------------------------------------------------------------------------

namespace
{
int ComponentBits(int component, int largest)
{
    // The component after the dropped one, cyclically, gets 9 bits and the other two get 10, so 3
    // + 9 + 10 + 10 makes the 32 bits reserved per item; with component 3 dropped, component 0
    // gets 9.
    return component == (largest + 1) % 4 ? 9 : 10;
}
} // namespace

void PackedQuatVector::PackQuats(const Quaternionf* data, int count)
{
    m_NumItems = count > 0 ? static_cast<std::uint32_t>(count) : 0;
    m_Data.clear();
    m_Data.resize_initialized(static_cast<std::size_t>(m_NumItems) * 4);
    BitWriter writer(m_Data.data());
    for (std::uint32_t i = 0; i < m_NumItems; ++i)
    {
        const Quaternionf& q = data[i];
        // The largest absolute component is dropped and rebuilt from the other three, which holds
        // only for unit quaternions.
        int largest = 0;
        for (int c = 1; c < 4; ++c)
            if (std::fabs(q[c]) > std::fabs(q[largest]))
                largest = c;
        // Header: the dropped component's index in the low two bits, with bit 2 set when it is
        // negative.
        writer.Write(static_cast<std::uint32_t>(largest + (q[largest] < 0 ? 4 : 0)), 3);
        for (int c = 0; c < 4; ++c)
        {
            if (c == largest)
                continue;
            const int bits = ComponentBits(c, largest);
            // Components map from -1..1 to 0..1 and are truncated, not rounded, to the width.
            float x = (q[c] + 1.0f) * 0.5f;
            x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
            writer.Write(static_cast<std::uint32_t>(x * static_cast<float>((1u << bits) - 1)), bits);
        }
    }
}

void PackedQuatVector::UnpackQuats(Quaternionf* out) const
{
    BitReader reader(m_Data.data(), m_Data.size(), 0);
    for (std::uint32_t i = 0; i < m_NumItems; ++i)
    {
        const std::uint32_t header = reader.Read(3);
        const int largest = static_cast<int>(header & 3);
        float sum = 0;
        Quaternionf& q = out[i];
        for (int c = 0; c < 4; ++c)
        {
            if (c == largest)
                continue;
            const int bits = ComponentBits(c, largest);
            const std::uint32_t value = reader.Read(bits);
            // The inverse map: 1023 of 10 bits gives 1023 / 511.5 - 1 = 1, and 0 gives -1.
            q[c] = static_cast<float>(value / (static_cast<double>((1u << bits) - 1) * 0.5) - 1.0);
            sum += q[c] * q[c];
        }
        // The root is positive, so the header's sign bit alone restores a negative dropped
        // component.
        q[largest] = std::sqrt(1.0f - sum);
        if (header & 4)
            q[largest] = -q[largest];
    }
}
