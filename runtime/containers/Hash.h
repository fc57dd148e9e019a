#pragma once
// core::hash: the default 32-bit hash functors of the engine's hash maps.
//
// - Integers of up to 32 bits and enums: Robert Jenkins' 32-bit integer hash.
// - 64-bit integers: the integer hash of the low half XOR that of the high half.
// - Pointers: the address multiplied by 0x106689D45497FDB5 (modulo 2^64); the hash is
//   the upper 32 bits of the product. The lower bits of a product depend only on the
//   lower bits of the address, which alignment keeps at zero, and the table chooses the
//   home bucket from the hash's lower bits; the upper half depends on every bit.
// - Strings (anything with data() and size() over char, core::string among them): XXH32
//   of the characters, without a terminating zero, seeded with 0x8F37154B.
//
// Compound keys bring functors of their own with the same call shape.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#ifndef XXH_INLINE_ALL
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

namespace core
{
inline constexpr std::uint32_t kStringHashSeed = 0x8F37154B;

inline std::uint32_t HashInteger32(std::uint32_t a)
{
    a = (a + 0x7ED55D16u) + (a << 12);
    a = (a ^ 0xC761C23Cu) ^ (a >> 19);
    a = (a + 0x165667B1u) + (a << 5);
    a = (a + 0xD3A2646Cu) ^ (a << 9);
    a = (a + 0xFD7046C5u) + (a << 3);
    a = (a ^ 0xB55A4F09u) ^ (a >> 16);
    return a;
}

inline std::uint32_t HashInteger64(std::uint64_t a)
{
    return HashInteger32(static_cast<std::uint32_t>(a)) ^ HashInteger32(static_cast<std::uint32_t>(a >> 32));
}

inline std::uint32_t HashPointer(const void* p)
{
    const std::uint64_t product = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) *
                                  0x106689D45497FDB5ull;
    return static_cast<std::uint32_t>(product >> 32);
}

inline std::uint32_t HashString(const char* data, std::size_t size)
{
    return XXH32(data, size, kStringHashSeed);
}

template <typename T>
concept HashableCharString = requires(const T& s) {
    { s.data() } -> std::convertible_to<const char*>;
    { s.size() } -> std::convertible_to<std::size_t>;
};

template <typename T>
struct hash
{
    std::uint32_t operator()(const T& value) const
    {
        if constexpr (std::is_enum_v<T>)
            return hash<std::underlying_type_t<T>>()(static_cast<std::underlying_type_t<T>>(value));
        else if constexpr (std::is_integral_v<T>)
        {
            if constexpr (sizeof(T) <= 4)
                return HashInteger32(static_cast<std::uint32_t>(value));
            else
                return HashInteger64(static_cast<std::uint64_t>(value));
        }
        else if constexpr (std::is_pointer_v<T>)
            return HashPointer(value);
        else if constexpr (HashableCharString<T>)
            return HashString(value.data(), value.size());
        else
            static_assert(sizeof(T) == 0, "core::hash has no default for this key type: pass a hash functor");
    }
};
} // namespace core
