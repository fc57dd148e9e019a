#pragma once
// Formatting into engine strings.
//
// Format and VFormat go through a fixed 10240-byte stack buffer, so a common message
// costs one string allocation at most and a longer result is cut to its first 10239
// characters, silently. FormatOrdered fills numbered placeholders ({0} to {9}) with
// texts, for messages whose argument order differs between languages.
// Everything here is reentrant: scratch space is on the stack or a TempAlloc block of
// the calling thread.

#include "runtime/containers/String.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Size of the formatting buffer; results are cut to one character less.
inline constexpr std::size_t kFormatBufferSize = 10240;

// printf-style formatting into a new string (label String).
core::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
core::string VFormat(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// The same through VFormatBuffer; the string carries the TempAlloc label.
core::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// vsnprintf into the caller's buffer; returns vsnprintf's result (the length the whole
// text would have, or a negative value on an encoding error).
int VFormatBuffer(char* buffer, std::size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
int VFormatBuffer(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The argument record of ordered formatting.
struct FormatOrderedData
{
    static constexpr int kMaxArguments = 10;

    const char* arguments[kMaxArguments];
    std::size_t lengths[kMaxArguments];
    std::int32_t count;
    // Characters produced plus one for the terminating zero.
    std::uint64_t outputSize;
};

// Reads format once and writes the result to output (zero-terminated), or only counts
// when output is null; records the size in data.outputSize. "{{" and "}}" write one
// brace; "{d" with a digit d below data.count inserts argument d and consumes up to the
// next "}"; with d not below the count the placeholder is kept as written; "{" followed
// by anything else drops the group up to the next "}".
void FormatOrderedProcess(const char* format, FormatOrderedData& data, char* output);

// Ordered placeholder formatting of up to 10 zero-terminated texts; the list ends with
// a null pointer. With no text at all the format is returned unchanged.
core::string FormatOrdered(const char* format, ...) __attribute__((sentinel));

// A byte count as text: "%lld B", "%01.1f KB", "%01.1f MB" or "%01.2f GB"; "Unknown"
// (label String) for a negative size; the other results carry the TempAlloc label.
core::string FormatBytes(std::int64_t size);
