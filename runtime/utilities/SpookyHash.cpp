/*
 * Computes a 128-bit hash from two 64-bit seeds, either in one call or streamed. Hash128 sends
 * short messages to Short, a four-word mix in 32-byte steps. Longer messages go through a
 * twelve-word state mixed 96 bytes at a time and finished with a padded tail block. Init, Update
 * and Final keep the seeds or that state in m_State, buffer unmixed bytes in m_Data and mix them
 * block by block in arrival order, as Hash128 walks a whole message. Words are read in the host's
 * byte order.
 */
#include "runtime/utilities/SpookyHash.h"

#include <cstring>

namespace
{
typedef std::uint64_t u64;

constexpr u64 kSpookyConst = 0xDEADBEEFDEADBEEFull;

// Rotates left by k; every call passes k between 1 and 63, since a shift by 64 is undefined.
inline u64 Rot64(u64 x, int k)
{
    return (x << k) | (x >> (64 - k));
}

inline u64 Load64(const std::uint8_t* p)
{
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

inline std::uint32_t Load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// clang-format off: the mixing steps keep the published layout, one state word per line.

struct LongState
{
    // Twelve 64-bit words, one per 8-byte lane of a 96-byte block.
    u64 h[12];
};

// Absorbs one 96-byte block: each of the twelve words takes one input word, and each step also
// folds in neighbouring words and rotates, which spreads every input byte through the state.
inline void Mix(const std::uint8_t* data, LongState& st)
{
    u64& s0 = st.h[0];
    u64& s1 = st.h[1];
    u64& s2 = st.h[2];
    u64& s3 = st.h[3];
    u64& s4 = st.h[4];
    u64& s5 = st.h[5];
    u64& s6 = st.h[6];
    u64& s7 = st.h[7];
    u64& s8 = st.h[8];
    u64& s9 = st.h[9];
    u64& s10 = st.h[10];
    u64& s11 = st.h[11];
    s0 += Load64(data + 0);   s2 ^= s10; s11 ^= s0;  s0 = Rot64(s0, 11);   s11 += s1;
    s1 += Load64(data + 8);   s3 ^= s11; s0 ^= s1;   s1 = Rot64(s1, 32);   s0 += s2;
    s2 += Load64(data + 16);  s4 ^= s0;  s1 ^= s2;   s2 = Rot64(s2, 43);   s1 += s3;
    s3 += Load64(data + 24);  s5 ^= s1;  s2 ^= s3;   s3 = Rot64(s3, 31);   s2 += s4;
    s4 += Load64(data + 32);  s6 ^= s2;  s3 ^= s4;   s4 = Rot64(s4, 17);   s3 += s5;
    s5 += Load64(data + 40);  s7 ^= s3;  s4 ^= s5;   s5 = Rot64(s5, 28);   s4 += s6;
    s6 += Load64(data + 48);  s8 ^= s4;  s5 ^= s6;   s6 = Rot64(s6, 39);   s5 += s7;
    s7 += Load64(data + 56);  s9 ^= s5;  s6 ^= s7;   s7 = Rot64(s7, 57);   s6 += s8;
    s8 += Load64(data + 64);  s10 ^= s6; s7 ^= s8;   s8 = Rot64(s8, 55);   s7 += s9;
    s9 += Load64(data + 72);  s11 ^= s7; s8 ^= s9;   s9 = Rot64(s9, 54);   s8 += s10;
    s10 += Load64(data + 80); s0 ^= s8;  s9 ^= s10;  s10 = Rot64(s10, 22); s9 += s11;
    s11 += Load64(data + 88); s1 ^= s9;  s10 ^= s11; s11 = Rot64(s11, 46); s10 += s0;
}

inline void EndPartial(LongState& st)
{
    u64& h0 = st.h[0];
    u64& h1 = st.h[1];
    u64& h2 = st.h[2];
    u64& h3 = st.h[3];
    u64& h4 = st.h[4];
    u64& h5 = st.h[5];
    u64& h6 = st.h[6];
    u64& h7 = st.h[7];
    u64& h8 = st.h[8];
    u64& h9 = st.h[9];
    u64& h10 = st.h[10];
    u64& h11 = st.h[11];
    h11 += h1;  h2 ^= h11;  h1 = Rot64(h1, 44);
    h0 += h2;   h3 ^= h0;   h2 = Rot64(h2, 15);
    h1 += h3;   h4 ^= h1;   h3 = Rot64(h3, 34);
    h2 += h4;   h5 ^= h2;   h4 = Rot64(h4, 21);
    h3 += h5;   h6 ^= h3;   h5 = Rot64(h5, 38);
    h4 += h6;   h7 ^= h4;   h6 = Rot64(h6, 33);
    h5 += h7;   h8 ^= h5;   h7 = Rot64(h7, 10);
    h6 += h8;   h9 ^= h6;   h8 = Rot64(h8, 13);
    h7 += h9;   h10 ^= h7;  h9 = Rot64(h9, 38);
    h8 += h10;  h11 ^= h8;  h10 = Rot64(h10, 53);
    h9 += h11;  h0 ^= h9;   h11 = Rot64(h11, 42);
    h10 += h0;  h1 ^= h10;  h0 = Rot64(h0, 54);
}

// Adds the last 96-byte block into the state, then runs the final mixing three times; callers read
// the result from h[0] and h[1].
inline void End(const std::uint8_t* data, LongState& st)
{
    for (int i = 0; i < 12; ++i)
        st.h[i] += Load64(data + 8 * i);
    EndPartial(st);
    EndPartial(st);
    EndPartial(st);
}

// Stirs the four words between the 32-byte steps of Short; ShortEnd below finishes them.
inline void ShortMix(u64& h0, u64& h1, u64& h2, u64& h3)
{
    h2 = Rot64(h2, 50); h2 += h3; h0 ^= h2;
    h3 = Rot64(h3, 52); h3 += h0; h1 ^= h3;
    h0 = Rot64(h0, 30); h0 += h1; h2 ^= h0;
    h1 = Rot64(h1, 41); h1 += h2; h3 ^= h1;
    h2 = Rot64(h2, 54); h2 += h3; h0 ^= h2;
    h3 = Rot64(h3, 48); h3 += h0; h1 ^= h3;
    h0 = Rot64(h0, 38); h0 += h1; h2 ^= h0;
    h1 = Rot64(h1, 37); h1 += h2; h3 ^= h1;
    h2 = Rot64(h2, 62); h2 += h3; h0 ^= h2;
    h3 = Rot64(h3, 34); h3 += h0; h1 ^= h3;
    h0 = Rot64(h0, 5);  h0 += h1; h2 ^= h0;
    h1 = Rot64(h1, 36); h1 += h2; h3 ^= h1;
}

inline void ShortEnd(u64& h0, u64& h1, u64& h2, u64& h3)
{
    h3 ^= h2; h2 = Rot64(h2, 15); h3 += h2;
    h0 ^= h3; h3 = Rot64(h3, 52); h0 += h3;
    h1 ^= h0; h0 = Rot64(h0, 26); h1 += h0;
    h2 ^= h1; h1 = Rot64(h1, 51); h2 += h1;
    h3 ^= h2; h2 = Rot64(h2, 28); h3 += h2;
    h0 ^= h3; h3 = Rot64(h3, 9);  h0 += h3;
    h1 ^= h0; h0 = Rot64(h0, 47); h1 += h0;
    h2 ^= h1; h1 = Rot64(h1, 54); h2 += h1;
    h3 ^= h2; h2 = Rot64(h2, 32); h3 += h2;
    h0 ^= h3; h3 = Rot64(h3, 25); h0 += h3;
    h1 ^= h0; h0 = Rot64(h0, 63); h1 += h0;
}

// clang-format on

// Mixes the final block: up to kBlockSize - 1 bytes, zero-padded, with their count in
// the last byte.
inline void EndWithTail(const std::uint8_t* tail, std::size_t remainder, LongState& st)
{
    // Requires remainder below 96, so byte 95 is always padding. For a 10-byte tail, bytes 0 to 9
    // hold the tail, bytes 10 to 94 are zero and byte 95 holds the count 10, which keeps tails
    // that differ only in trailing zeros apart.
    constexpr std::size_t kBlock = 96;
    std::uint8_t buf[kBlock];
    std::memcpy(buf, tail, remainder);
    std::memset(buf + remainder, 0, kBlock - remainder);
    buf[kBlock - 1] = static_cast<std::uint8_t>(remainder);
    End(buf, st);
}
}

void SpookyHash::Short(const void* message, std::size_t length, std::uint64_t* hash1, std::uint64_t* hash2)
{
    const std::uint8_t* p = static_cast<const std::uint8_t*>(message);
    // Example, 45 bytes: one 32-byte step runs, remainder 13 is below 16, and the switch adds
    // bytes 32 to 44 into c and d. For 20 bytes no full step runs; a 16-byte half step takes bytes
    // 0 to 15, and case 4 takes the rest.
    std::size_t remainder = length % 32;
    u64 a = *hash1;
    u64 b = *hash2;
    u64 c = kSpookyConst;
    u64 d = kSpookyConst;

    // Under 16 bytes no mixing runs before the finish, and the switch alone takes the bytes.
    if (length > 15)
    {
        const std::uint8_t* end = p + (length / 32) * 32;
        for (; p < end; p += 32)
        {
            c += Load64(p);
            d += Load64(p + 8);
            ShortMix(a, b, c, d);
            a += Load64(p + 16);
            b += Load64(p + 24);
        }
        if (remainder >= 16)
        {
            c += Load64(p);
            d += Load64(p + 8);
            ShortMix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }

    // Only the length's low byte survives the shift into the top byte of d, which separates
    // messages that differ only in length.
    d += static_cast<u64>(length) << 56;
    switch (remainder)
    {
    case 15: d += static_cast<u64>(p[14]) << 48; [[fallthrough]];
    case 14: d += static_cast<u64>(p[13]) << 40; [[fallthrough]];
    case 13: d += static_cast<u64>(p[12]) << 32; [[fallthrough]];
    case 12:
        d += Load32(p + 8);
        c += Load64(p);
        break;
    case 11: d += static_cast<u64>(p[10]) << 16; [[fallthrough]];
    case 10: d += static_cast<u64>(p[9]) << 8; [[fallthrough]];
    case 9: d += static_cast<u64>(p[8]); [[fallthrough]];
    case 8:
        c += Load64(p);
        break;
    case 7: c += static_cast<u64>(p[6]) << 48; [[fallthrough]];
    case 6: c += static_cast<u64>(p[5]) << 40; [[fallthrough]];
    case 5: c += static_cast<u64>(p[4]) << 32; [[fallthrough]];
    case 4:
        c += Load32(p);
        break;
    case 3: c += static_cast<u64>(p[2]) << 16; [[fallthrough]];
    case 2: c += static_cast<u64>(p[1]) << 8; [[fallthrough]];
    case 1:
        c += static_cast<u64>(p[0]);
        break;
    case 0:
        c += kSpookyConst;
        d += kSpookyConst;
        break;
    }
    ShortEnd(a, b, c, d);
    *hash1 = a;
    *hash2 = b;
}

void SpookyHash::Hash128(const void* message, std::size_t length, std::uint64_t* hash1, std::uint64_t* hash2)
{
    // Messages below the buffer size take the four-word path, the same one Final uses, so both
    // entry points agree on short input.
    if (length < kBufSize)
    {
        Short(message, length, hash1, hash2);
        return;
    }

    LongState st;
    // The seeds fill every third word and the constant fills the rest, the same start that Update
    // builds on its first mix.
    st.h[0] = st.h[3] = st.h[6] = st.h[9] = *hash1;
    st.h[1] = st.h[4] = st.h[7] = st.h[10] = *hash2;
    st.h[2] = st.h[5] = st.h[8] = st.h[11] = kSpookyConst;

    const std::uint8_t* p = static_cast<const std::uint8_t*>(message);
    const std::uint8_t* end = p + (length / kBlockSize) * kBlockSize;
    for (; p < end; p += kBlockSize)
        Mix(p, st);

    EndWithTail(end, length - (end - static_cast<const std::uint8_t*>(message)), st);
    *hash1 = st.h[0];
    *hash2 = st.h[1];
}

void SpookyHash::Init(std::uint64_t seed1, std::uint64_t seed2)
{
    // Until kBufSize bytes have arrived, only m_State[0] and m_State[1] matter; the full state is
    // built on the first mix.
    m_Length = 0;
    m_Remainder = 0;
    m_State[0] = seed1;
    m_State[1] = seed2;
}

void SpookyHash::Update(const void* message, std::size_t length)
{
    std::size_t newLength = length + m_Remainder;
    std::uint8_t* buffered = reinterpret_cast<std::uint8_t*>(m_Data);

    // Too short to mix yet: keep it for later.
    if (newLength < kBufSize)
    {
        std::memcpy(buffered + m_Remainder, message, length);
        m_Length += length;
        m_Remainder = static_cast<std::uint8_t>(newLength);
        return;
    }

    LongState st;
    // m_Length still holds the earlier total here. Below kBufSize means nothing has been mixed yet
    // and m_State holds only the seeds; otherwise it holds all twelve words from the last Update.
    if (m_Length < kBufSize)
    {
        st.h[0] = st.h[3] = st.h[6] = st.h[9] = m_State[0];
        st.h[1] = st.h[4] = st.h[7] = st.h[10] = m_State[1];
        st.h[2] = st.h[5] = st.h[8] = st.h[11] = kSpookyConst;
    }
    else
    {
        std::memcpy(st.h, m_State, sizeof(st.h));
    }
    m_Length += length;

    const std::uint8_t* p = static_cast<const std::uint8_t*>(message);
    // The buffered bytes are topped up from the message to a full buffer and mixed as two blocks
    // before the rest of the message is read.
    if (m_Remainder)
    {
        std::size_t prefix = kBufSize - m_Remainder;
        std::memcpy(buffered + m_Remainder, p, prefix);
        Mix(buffered, st);
        Mix(buffered + kBlockSize, st);
        p += prefix;
        length -= prefix;
    }

    const std::uint8_t* end = p + (length / kBlockSize) * kBlockSize;
    std::size_t remainder = length - (end - p);
    for (; p < end; p += kBlockSize)
        Mix(p, st);

    // After this path the leftover is below one block, so the buffer has room for later Updates to
    // fill.
    m_Remainder = static_cast<std::uint8_t>(remainder);
    std::memcpy(buffered, end, remainder);
    std::memcpy(m_State, st.h, sizeof(st.h));
}

void SpookyHash::Final(std::uint64_t* hash1, std::uint64_t* hash2)
{
    // Nothing was ever mixed, so the whole message is still in m_Data and is hashed by Short from
    // the seeds, as Hash128 would hash it.
    if (m_Length < kBufSize)
    {
        *hash1 = m_State[0];
        *hash2 = m_State[1];
        Short(m_Data, m_Length, hash1, hash2);
        return;
    }

    const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(m_Data);
    // Nearly two blocks can be buffered, because Updates that do not fill the buffer only append
    // to it.
    std::size_t remainder = m_Remainder;

    LongState st;
    std::memcpy(st.h, m_State, sizeof(st.h));

    // The buffer can hold two blocks; mix a whole first one.
    if (remainder >= kBlockSize)
    {
        Mix(data, st);
        data += kBlockSize;
        remainder -= kBlockSize;
    }

    EndWithTail(data, remainder, st);
    *hash1 = st.h[0];
    *hash2 = st.h[1];
}
