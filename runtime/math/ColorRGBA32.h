/*
 * Packs an 8-bit RGBA colour into four bytes that can also be read and written as one 32-bit word,
 * and converts to and from float colours. The word form drives equality and serialisation, while
 * operator[] indexes the bytes in r, g, b, a order.
 */
#pragma once
// 8-bit colour. As one 32-bit little-endian word r is the lowest byte: opaque red is
// 0xFF0000FF.

#include "runtime/math/ColorRGBAf.h"

#include <cstdint>
#include <cstring>

struct ColorRGBA32
{
    std::uint8_t r, g, b, a;

    constexpr ColorRGBA32() : r(0), g(0), b(0), a(0) {}
    constexpr ColorRGBA32(std::uint8_t inR, std::uint8_t inG, std::uint8_t inB, std::uint8_t inA)
        : r(inR), g(inG), b(inB), a(inA)
    {
    }
    explicit constexpr ColorRGBA32(std::uint32_t word)
        : r(static_cast<std::uint8_t>(word)), g(static_cast<std::uint8_t>(word >> 8)),
          b(static_cast<std::uint8_t>(word >> 16)), a(static_cast<std::uint8_t>(word >> 24))
    {
    }
    // Each channel clamped to [0, 1], times 255, plus 0.5, truncated (NaN gives 0).
    explicit ColorRGBA32(const ColorRGBAf& c)
        : r(FloatToByte(c.r)), g(FloatToByte(c.g)), b(FloatToByte(c.b)), a(FloatToByte(c.a))
    {
    }

    constexpr std::uint32_t GetUInt32() const
    {
        // Shifts, not memory layout, build the word, so r is the low byte on any machine. Example:
        // r 0xFF, a 0xFF and the rest 0 give 0xFF0000FF.
        return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
    }
    ColorRGBAf ToColorRGBAf() const { return ColorRGBAf(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
    explicit operator ColorRGBAf() const { return ToColorRGBAf(); }

    // Depends on r, g, b, a being contiguous with no padding, which the size check below supports;
    // i must be 0 to 3.
    std::uint8_t& operator[](int i) { return (&r)[i]; }
    const std::uint8_t& operator[](int i) const { return (&r)[i]; }
    bool operator==(const ColorRGBA32& o) const { return GetUInt32() == o.GetUInt32(); }
    bool operator!=(const ColorRGBA32& o) const { return !(*this == o); }

    // Example: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, truncated to 255. Values above 1
    // clamp to 255.
    static std::uint8_t FloatToByte(float v) { return static_cast<std::uint8_t>(clamp01(v) * 255.0f + 0.5f); }

    // Stored as one 32-bit word "rgba".
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Packed before the transfer and unpacked after it, so the same code both writes the
        // current colour and reads a stored one.
        std::uint32_t word = GetUInt32();
        transfer.Transfer(word, "rgba");
        *this = ColorRGBA32(word);
    }
};
static_assert(sizeof(ColorRGBA32) == 4, "ColorRGBA32 is one 32-bit word");
