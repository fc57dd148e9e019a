/*
 * Formats numbers with snprintf into a stack buffer and parses text with the C library, except
 * SimpleStringToFloat and IsStringNumber, which scan the characters themselves.
 */
#include "runtime/utilities/StringConversions.h"

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr std::size_t kNumberBufferSize = 256;
// One byte of the buffer is kept back: at most 254 characters and the zero.
constexpr std::size_t kNumberFormatLimit = kNumberBufferSize - 1;

template <typename T>
core::string NumberToString(const char* format, T value)
{
    char buffer[kNumberBufferSize];
    // snprintf returns the length the full text would have, which can exceed what fits; a negative
    // result is an encoding failure and gives an empty string.
    const int written = std::snprintf(buffer, kNumberFormatLimit, format, value);
    if (written < 0)
        return core::string();
    // A length of 255 or more means the text was cut at 254 characters, so 254 are kept.
    const std::size_t length = static_cast<std::size_t>(written) < kNumberFormatLimit
                                   ? static_cast<std::size_t>(written)
                                   : kNumberFormatLimit - 1;
    return core::string(buffer, length);
}
}

core::string IntToString(int value)
{
    return NumberToString("%i", value);
}

core::string UnsignedIntToString(unsigned int value)
{
    return NumberToString("%u", value);
}

core::string Int64ToString(long long value)
{
    return NumberToString("%lli", value);
}

core::string UnsignedInt64ToString(unsigned long long value)
{
    return NumberToString("%llu", value);
}

core::string DoubleToString(double value)
{
    return NumberToString("%f", value);
}

int StringToInt(const char* text)
{
    return static_cast<int>(std::atol(text));
}

std::uint32_t StringToUInt32(const char* text)
{
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

std::uint64_t StringToUInt64(const char* text)
{
    return static_cast<std::uint64_t>(std::strtoull(text, nullptr, 10));
}

float SimpleStringToFloat(const char* text, int* consumed)
{
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    double value = 0.0;
    while (*p >= '0' && *p <= '9')
    {
        // Digits accumulate in double; the value is narrowed to float only at the end.
        value = value * 10.0 + (*p - '0');
        ++p;
    }
    if (*p == '.')
    {
        ++p;
        double factor = 0.1;
        while (*p >= '0' && *p <= '9')
        {
            value += (*p - '0') * factor;
            factor *= 0.1;
            ++p;
        }
    }
    // The count includes a sign or '.' even with no digit after it: "-12.5x" gives 5 and -12.5,
    // "+" gives 1 and 0.
    if (consumed != nullptr)
        *consumed = static_cast<int>(p - text);
    return static_cast<float>(negative ? -value : value);
}

bool IsStringNumber(const core::string& text)
{
    const char* p = text.c_str();
    const char* end = p + text.size();
    if (p != end && (*p == '+' || *p == '-'))
        ++p;
    bool digit = false;
    bool mark = false;
    // The scan runs over the whole size, so a zero byte inside the string fails like any other
    // character; ".5", "5." and "1,5" pass, while "+" and "" fail for want of a digit.
    for (; p != end; ++p)
    {
        if (*p >= '0' && *p <= '9')
            digit = true;
        else if ((*p == '.' || *p == ',') && !mark)
            mark = true;
        else
            return false;
    }
    return digit;
}
