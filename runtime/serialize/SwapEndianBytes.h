#pragma once
// Byte-order reversal of the values that stored data of the other byte order holds.

#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T>
inline void SwapEndianBytes(T& value)
{
    static_assert(std::is_trivially_copyable_v<T>, "only plain values are swapped");
    if constexpr (sizeof(T) == 2)
    {
        std::uint16_t v;
        std::memcpy(&v, &value, 2);
        v = __builtin_bswap16(v);
        std::memcpy(&value, &v, 2);
    }
    else if constexpr (sizeof(T) == 4)
    {
        std::uint32_t v;
        std::memcpy(&v, &value, 4);
        v = __builtin_bswap32(v);
        std::memcpy(&value, &v, 4);
    }
    else if constexpr (sizeof(T) == 8)
    {
        std::uint64_t v;
        std::memcpy(&v, &value, 8);
        v = __builtin_bswap64(v);
        std::memcpy(&value, &v, 8);
    }
}

// Swaps only when asked: the readers pass their kSwapByteOrder state.
template <typename T>
inline void SwapEndianBytesIf(T& value, bool swap)
{
    if (swap)
        SwapEndianBytes(value);
}
