/*
 * Builds engine strings from printf-style formats and from formats with numbered placeholders. The
 * printf paths format into a stack buffer of kFormatBufferSize bytes and copy the text, possibly
 * cut, into a string; FormatString differs only in labelling its string TempAlloc. Ordered
 * formatting gathers the argument texts into a FormatOrderedData. It then runs
 * FormatOrderedProcess twice over the same format, once to count the size and once to write into a
 * buffer of that size. FormatBytes picks a unit from the size and formats through FormatString.
 */
#include "runtime/utilities/Format.h"

#include "runtime/allocator/Allocation.h"

#include <cstdio>
#include <cstring>

namespace
{
// Scratch buffers up to this size live on the stack; larger ones are TempAlloc blocks.
constexpr std::size_t kMaxStackScratch = 1999;
}

core::string VFormat(const char* format, va_list arguments)
{
    char buffer[kFormatBufferSize];
    const int written = std::vsnprintf(buffer, kFormatBufferSize, format, arguments);
    // A negative result is an encoding error and yields an empty string.
    if (written < 0)
        return core::string();
    // vsnprintf returns the length of the whole text, which may exceed the buffer, so the copy is
    // cut to the kFormatBufferSize - 1 characters actually written.
    const std::size_t length =
        static_cast<std::size_t>(written) < kFormatBufferSize ? static_cast<std::size_t>(written) : kFormatBufferSize - 1;
    return core::string(buffer, length);
}

core::string Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    core::string result = VFormat(format, arguments);
    va_end(arguments);
    return result;
}

int VFormatBuffer(char* buffer, std::size_t size, const char* format, va_list arguments)
{
    return std::vsnprintf(buffer, size, format, arguments);
}

int VFormatBuffer(char* buffer, std::size_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

core::string FormatString(const char* format, ...)
{
    char buffer[kFormatBufferSize];
    va_list arguments;
    va_start(arguments, format);
    const int written = VFormatBuffer(buffer, kFormatBufferSize, format, arguments);
    va_end(arguments);
    if (written < 0)
        return core::string(kMemTempAlloc);
    const std::size_t length =
        static_cast<std::size_t>(written) < kFormatBufferSize ? static_cast<std::size_t>(written) : kFormatBufferSize - 1;
    return core::string(buffer, length, kMemTempAlloc);
}

void FormatOrderedProcess(const char* format, FormatOrderedData& data, char* output)
{
    std::size_t written = 0;
    // With a null output only written advances, which is how the counting pass measures the
    // result. The writing pass must see the same format and data so that its output fits the
    // buffer.
    auto put = [&](const char* text, std::size_t length) {
        if (output != nullptr && length != 0)
            std::memcpy(output + written, text, length);
        written += length;
    };

    const char* p = format;
    while (*p != '\0')
    {
        const char c = *p;
        if (c == '{')
        {
            const char next = p[1];
            if (next == '{')
            {
                put("{", 1);
                p += 2;
                continue;
            }
            if (next == '\0')
            {
                // A lone brace at the very end is dropped.
                ++p;
                continue;
            }
            if (next >= '0' && next <= '9')
            {
                // Only one digit is read as the index, and the rest up to the next "}" is skipped,
                // so "{12}" inserts argument 1.
                const int index = next - '0';
                const char* close = std::strchr(p + 1, '}');
                if (index < data.count)
                {
                    put(data.arguments[index], data.lengths[index]);
                    // Without a closing brace, the rest of the format is consumed.
                    p = close != nullptr ? close + 1 : p + std::strlen(p);
                }
                else
                {
                    // Kept as written; the closing brace is added even at the end.
                    const char* end = close != nullptr ? close : p + std::strlen(p);
                    // With a count of 2, "{5}" is written unchanged, and a trailing "{5" becomes
                    // "{5}".
                    put(p, static_cast<std::size_t>(end - p));
                    put("}", 1);
                    p = close != nullptr ? close + 1 : end;
                }
                continue;
            }
            // Any other group is dropped up to and including its closing brace.
            const char* close = std::strchr(p + 1, '}');
            p = close != nullptr ? close + 1 : p + std::strlen(p);
            continue;
        }
        // A lone "}" is copied as it is; only a pair collapses into one brace.
        if (c == '}' && p[1] == '}')
        {
            put("}", 1);
            p += 2;
            continue;
        }
        put(p, 1);
        ++p;
    }
    if (output != nullptr)
        output[written] = '\0';
    // For "{1} and {0}" with the texts "a" and "bb", the result is "bb and a", and outputSize is
    // 9.
    data.outputSize = written + 1;
}

core::string FormatOrdered(const char* format, ...)
{
    FormatOrderedData data;
    data.count = 0;
    data.outputSize = 0;

    va_list arguments;
    va_start(arguments, format);
    // Reads texts until the null sentinel or the tenth text; texts after the tenth are never read.
    while (data.count < FormatOrderedData::kMaxArguments)
    {
        const char* text = va_arg(arguments, const char*);
        if (text == nullptr)
            break;
        data.arguments[data.count] = text;
        data.lengths[data.count] = std::strlen(text);
        ++data.count;
    }
    va_end(arguments);

    // Without texts the format is returned as it is, so "{{" stays doubled.
    if (data.count == 0)
        return core::string(format);

    FormatOrderedProcess(format, data, nullptr);
    const std::size_t size = static_cast<std::size_t>(data.outputSize);
    // Sizes up to 1999 bytes, terminator included, use the stack. Larger sizes take a TempAlloc
    // block, which is freed after the copy.
    char stackBuffer[kMaxStackScratch];
    char* buffer = stackBuffer;
    if (size > kMaxStackScratch)
        buffer = static_cast<char*>(malloc_internal(size, 1, kMemTempAlloc, kAllocateOptionNone, __FILE__, __LINE__));
    FormatOrderedProcess(format, data, buffer);
    // size - 1 leaves out the terminating zero.
    core::string result(buffer, size - 1);
    if (buffer != stackBuffer)
        free_alloc_internal(buffer, kMemTempAlloc);
    return result;
}

core::string FormatBytes(std::int64_t size)
{
    if (size < 0)
        return core::string("Unknown");
    if (size < 512)
        return FormatString("%lld B", static_cast<long long>(size));
    // Each threshold is 512 of the next unit minus one byte: 524287 is 512 × 1024 − 1. So 1536
    // bytes prints "1.5 KB", and 524288 moves to MB.
    if (size <= 524287)
        return FormatString("%01.1f KB", static_cast<double>(size) / 1024.0);
    // The bytes are first divided by 1024 in integers, which drops the remainder: 1,572,864 gives
    // 1536 / 1024 = 1.5 MB.
    if (size <= 536870911)
        return FormatString("%01.1f MB", static_cast<double>(size / 1024) / 1024.0);
    return FormatString("%01.2f GB", static_cast<double>(size / 1048576) / 1024.0);
}
