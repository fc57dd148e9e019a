#pragma once
// The 128-bit identifier of assets, scenes, mixer groups, builds and users in stored data.
// New values come from the system's random UUID source. The text form writes each of the
// four words lowest nibble first, so it is not the conventional UUID text: it is the form
// stored in files and file names and must not change.

#include "runtime/containers/String.h"

#include <cstddef>
#include <cstdint>

struct PlenxGUID
{
    std::uint32_t data[4];

    PlenxGUID() : data{0, 0, 0, 0} {}
    PlenxGUID(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) : data{a, b, c, d} {}

    // Replaces the value by a new random identifier. Any thread.
    void Init();

    bool operator==(const PlenxGUID& o) const
    {
        return data[0] == o.data[0] && data[1] == o.data[1] && data[2] == o.data[2] && data[3] == o.data[3];
    }
    bool operator!=(const PlenxGUID& o) const { return !(*this == o); }
    // Word by word from data[0]; the order of sorted containers keyed by GUID.
    bool operator<(const PlenxGUID& o) const
    {
        for (int i = 0; i < 4; ++i)
        {
            if (data[i] != o.data[i])
                return data[i] < o.data[i];
        }
        return false;
    }

    // Four "unsigned int" fields "data[0]" to "data[3]".
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};
static_assert(sizeof(PlenxGUID) == 16, "PlenxGUID is 16 bytes");

template <class TransferFunction>
void PlenxGUID::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(data[0], "data[0]");
    transfer.Transfer(data[1], "data[1]");
    transfer.Transfer(data[2], "data[2]");
    transfer.Transfer(data[3], "data[3]");
}

inline constexpr std::size_t kGUIDStringLength = 32;

// A new random GUID, made as by Init.
PlenxGUID GenerateGUID();

// Writes the 32 characters of the text form to out; writes no terminator.
void GUIDToString(const PlenxGUID& guid, char* out);

// The 32 characters of the text form.
core::string GUIDToString(const PlenxGUID& guid);
// The text form cut into 8, 4, 4, 4 and 12 characters joined by '-'.
core::string GUIDToStringWithHyphens(const PlenxGUID& guid);

// The exact inverse of the text form for 32 hexadecimal digits (either case); the zero
// GUID for any other length or any other character.
PlenxGUID StringToGUID(const char* text, std::size_t length);
PlenxGUID StringToGUID(const core::string& text);

// True when the text form of a sorts before that of b in plain byte order.
bool CompareGUIDStringLess(const PlenxGUID& a, const PlenxGUID& b);
