#pragma once
// Reflection records of enumerations: the names and values of an enumeration's entries in
// declaration order, for code that prints or parses enumeration values by name.

#include <cstdint>

namespace EnumTraits
{
struct ReflectionInfo
{
    std::uint64_t count;
    const char* const* names;
    const std::int32_t* values;

    // The name of the first entry whose value equals value, or null.
    const char* GetNameForValue(std::int32_t value) const
    {
        for (std::uint64_t i = 0; i < count; ++i)
        {
            if (values[i] == value)
                return names[i];
        }
        return nullptr;
    }
};
}
