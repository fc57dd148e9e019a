#pragma once
// Numbers to text and text to numbers. The C library's conversions decide the results
// of malformed text; nothing is reported.

#include "runtime/containers/String.h"

#include <cstdint>

// Each formats into a 256-byte buffer (at most 254 characters) and returns a new string
// (label String).
core::string IntToString(int value);                       // "%i"
core::string UnsignedIntToString(unsigned int value);      // "%u"
core::string Int64ToString(long long value);               // "%lli"
core::string UnsignedInt64ToString(unsigned long long value); // "%llu"
core::string DoubleToString(double value);                 // "%f"

// atol of the text, as a 32-bit int.
int StringToInt(const char* text);
inline int StringToInt(const core::string& text) { return StringToInt(text.c_str()); }
// strtoul and strtoull, base 10.
std::uint32_t StringToUInt32(const char* text);
inline std::uint32_t StringToUInt32(const core::string& text) { return StringToUInt32(text.c_str()); }
std::uint64_t StringToUInt64(const char* text);
inline std::uint64_t StringToUInt64(const core::string& text) { return StringToUInt64(text.c_str()); }

// An optional sign, digits, optionally '.' and more digits; no exponent. consumed, when
// given, receives the count of characters read (the '.' included).
float SimpleStringToFloat(const char* text, int* consumed = nullptr);

// True for an optional '+' or '-', then digits with at most one decimal mark ('.' or
// ','), at least one digit and nothing else.
bool IsStringNumber(const core::string& text);
