/*
 * Stores boot options as case-insensitive keys, each with an ordered list of text values, in
 * singly linked lists of heap records kept in insertion order. Values come from key=value text,
 * from a file holding such text, or from the command line. InitFromString and InitFromFile parse
 * the text first and then apply argv; each command-line option replaces its key's values, so the
 * command line wins over the file. SaveToFile writes the store back in that text form. One
 * constant-initialised global store backs the free functions, and the typed parsers turn a value
 * into a bool or an integer, or a default.
 */
#include "runtime/misc/BootConfig.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/file/File.h"
#include "runtime/virtualfilesystem/FileEntryData.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/StringUtilities.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace BootConfig
{
// Records are plain heap blocks: the store is filled before the memory manager exists and
// freed after it is gone.
struct Data::ValueRecord
{
    ValueRecord* next;
    // Points at inlineText in the same block, so freeing the record also frees its text.
    const char* text;
    char inlineText[1];
};

struct Data::KeyRecord
{
    KeyRecord* next;
    // Values in the order they were appended; null for a key given without any value.
    ValueRecord* values;
    const char* text;
    char inlineText[1];
};

namespace
{
constexpr char kKeyDelim = '=';
constexpr char kValueDelim = '\n';

// White space of the C locale; bytes of 128 and above never are.
bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool IsLineBreak(char c)
{
    // Line breaks are the white space other than space and tab, so '\v', '\f' and '\r' also end a
    // line.
    return IsWhiteSpace(c) && !IsBlank(c);
}

template <class Record> Record* AllocateRecord(const char* text, std::size_t length)
{
    // One block holds the header and the text: the bytes before inlineText, then the text and its
    // terminator.
    void* memory = std::malloc(offsetof(Record, inlineText) + length + 1);
    // On failure the callers drop the key or value without reporting it.
    if (memory == nullptr)
        return nullptr;
    Record* record = static_cast<Record*>(memory);
    record->next = nullptr;
    if (length != 0)
        std::memcpy(record->inlineText, text, length);
    // The text is always terminated, so a zero-length key reads back as the empty string.
    record->inlineText[length] = '\0';
    record->text = record->inlineText;
    return record;
}

// An option starts with '-' and a second character that is not a digit: "-" alone and
// negative numbers are values.
bool IsOption(const char* argument)
{
    // For example, "-log" is an option, while "-" and "-5" are values.
    return argument != nullptr && argument[0] == '-' && argument[1] != '\0' &&
           !(argument[1] >= '0' && argument[1] <= '9');
}
} // namespace

Data::~Data()
{
    Clear();
}

void Data::Clear()
{
    KeyRecord* key = m_First;
    m_First = nullptr;
    while (key != nullptr)
    {
        KeyRecord* next = key->next;
        FreeValues(*key);
        std::free(key);
        key = next;
    }
}

void Data::FreeValues(KeyRecord& record)
{
    ValueRecord* value = record.values;
    record.values = nullptr;
    while (value != nullptr)
    {
        ValueRecord* next = value->next;
        std::free(value);
        value = next;
    }
}

Data::KeyRecord* Data::FindKey(const char* key, std::size_t keyLength) const
{
    for (KeyRecord* record = m_First; record != nullptr; record = record->next)
        if (std::strlen(record->text) == keyLength && StrNICmp(record->text, key, keyLength) == 0)
            return record;
    return nullptr;
}

Data::KeyRecord* Data::FindOrAddKey(const char* key, std::size_t keyLength)
{
    if (KeyRecord* found = FindKey(key, keyLength))
        return found;
    KeyRecord* record = AllocateRecord<KeyRecord>(key, keyLength);
    if (record == nullptr)
        return nullptr;
    record->values = nullptr;
    // New keys go at the tail, so GetKey lists keys in the order they first appeared.
    KeyRecord** tail = &m_First;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = record;
    return record;
}

void Data::AppendValue(KeyRecord& record, const char* value, std::size_t valueLength)
{
    ValueRecord* added = AllocateRecord<ValueRecord>(value, valueLength);
    if (added == nullptr)
        return;
    // Values also go at the tail; index 0 of GetValue is the first value added.
    ValueRecord** tail = &record.values;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = added;
}

void Data::Append(const char* key, const char* value)
{
    Append(key, key != nullptr ? std::strlen(key) : 0, value, value != nullptr ? std::strlen(value) : 0);
}

void Data::Append(const char* key, std::size_t keyLength, const char* value, std::size_t valueLength)
{
    AddValue(key, keyLength, value, valueLength, false);
}

void Data::Set(const char* key, const char* value)
{
    Set(key, key != nullptr ? std::strlen(key) : 0, value, value != nullptr ? std::strlen(value) : 0);
}

void Data::Set(const char* key, std::size_t keyLength, const char* value, std::size_t valueLength)
{
    AddValue(key, keyLength, value, valueLength, true);
}

void Data::AddValue(const char* key, std::size_t keyLength, const char* value, std::size_t valueLength,
                    bool replaceValues)
{
    if (key == nullptr)
        return;
    KeyRecord* record = FindOrAddKey(key, keyLength);
    if (record == nullptr)
        return;
    // Replacing frees the old values first; with a null value the key remains but has no values,
    // which is how a bare option is stored.
    if (replaceValues)
        FreeValues(*record);
    if (value != nullptr)
        AppendValue(*record, value, valueLength);
}

bool Data::HasKey(const char* key) const
{
    return key != nullptr && FindKey(key, std::strlen(key)) != nullptr;
}

const char* Data::GetValue(const char* key, int index) const
{
    if (key == nullptr || index < 0)
        return nullptr;
    const KeyRecord* record = FindKey(key, std::strlen(key));
    if (record == nullptr)
        return nullptr;
    const ValueRecord* value = record->values;
    for (; value != nullptr && index > 0; --index)
        value = value->next;
    return value != nullptr ? value->text : nullptr;
}

int Data::GetValues(const char* key, const char** output, int capacity) const
{
    if (key == nullptr)
        return 0;
    const KeyRecord* record = FindKey(key, std::strlen(key));
    int count = 0;
    // At most capacity entries are written, so output needs that many slots; the return is the
    // number written, which is 0 for a missing key.
    for (const ValueRecord* value = record != nullptr ? record->values : nullptr; value != nullptr && count < capacity;
         value = value->next)
        output[count++] = value->text;
    return count;
}

const char* Data::GetKey(int index) const
{
    const KeyRecord* record = m_First;
    for (; record != nullptr && index > 0; --index)
        record = record->next;
    // A negative index skips the walk and leaves index nonzero, so it returns null, just like an
    // index past the end.
    return record != nullptr && index == 0 ? record->text : nullptr;
}

int Data::GetKeyCount() const
{
    int count = 0;
    for (const KeyRecord* record = m_First; record != nullptr; record = record->next)
        ++count;
    return count;
}

int Data::GetValueCount(const char* key) const
{
    if (key == nullptr)
        return 0;
    const KeyRecord* record = FindKey(key, std::strlen(key));
    int count = 0;
    for (const ValueRecord* value = record != nullptr ? record->values : nullptr; value != nullptr; value = value->next)
        ++count;
    return count;
}

void Data::Init(const char* const* argv, int argc)
{
    // Arguments before the first option go under the empty key: {"game", "-log", "a", "b",
    // "-batch"} gives "" = game, log = a and b, and batch with no values.
    int i = 0;
    for (; i < argc && !IsOption(argv[i]); ++i)
        if (argv[i] != nullptr)
            Append("", 0, argv[i], std::strlen(argv[i]));
    while (i < argc)
    {
        const char* option = argv[i] + 1;
        // Set clears the values the key already had, whether from the text or from an earlier
        // occurrence, so "-log a -log b" leaves only b.
        Set(option, std::strlen(option), nullptr, 0);
        for (++i; i < argc && !IsOption(argv[i]); ++i)
            if (argv[i] != nullptr)
                Append(option, argv[i]);
    }
}

void Data::InitFromString(const char* const* argv, int argc, const char* text)
{
    const char* p = text != nullptr ? text : "";
    for (;;)
    {
        // Leading white space, line breaks included, is skipped, so blank lines and indentation
        // are ignored.
        while (*p != '\0' && IsWhiteSpace(*p))
            ++p;
        if (*p == '\0')
            break;

        const char* key = p;
        // The key runs up to '=' or the end of the line; trailing blanks are then trimmed, so
        // "quality = high" gives the key "quality".
        while (*p != '\0' && *p != kKeyDelim && !IsLineBreak(*p))
            ++p;
        const char* keyEnd = p;
        while (keyEnd > key && IsBlank(keyEnd[-1]))
            --keyEnd;
        const std::size_t keyLength = static_cast<std::size_t>(keyEnd - key);

        if (*p != kKeyDelim)
        {
            // No "=" on the line: a key without a value.
            if (keyLength != 0)
                Append(key, keyLength, nullptr, 0);
            if (*p != '\0')
                ++p;
            continue;
        }

        ++p;
        while (IsBlank(*p))
            ++p;
        const char* value = p;
        // The value runs to the end of the line, so it may contain '='; a key repeated on several
        // lines collects one value per line.
        while (*p != '\0' && !IsLineBreak(*p))
            ++p;
        const char* valueEnd = p;
        while (valueEnd > value && IsBlank(valueEnd[-1]))
            --valueEnd;
        Append(key, keyLength, value, static_cast<std::size_t>(valueEnd - value));
        if (*p != '\0')
            ++p;
    }
    // Applied after the text, so command-line options replace the text's values for the same key.
    Init(argv, argc);
}

bool Data::InitFromFile(const char* const* argv, int argc, const char* path)
{
    if (path == nullptr)
        return false;
    File file;
    if (!file.Open(core::string(path), kReadPermission))
        return false;
    // No size of its own is refused: the file is read whole whatever its length. What
    // bounds a damaged or huge one is the memory to hold it: a buffer that cannot be had,
    // or a read that ends early, fails cleanly with the file named.
    const std::uint64_t size = file.GetFileLength();

    // Small files, the usual case, are read on the stack.
    constexpr std::size_t kStackBufferSize = 1999;
    char stackBuffer[kStackBufferSize];
    char* buffer = stackBuffer;
    // The stack buffer is used only while the size plus the terminator fits in it.
    if (size >= kStackBufferSize)
    {
        // The SIZE_MAX check keeps the cast and the +1 from wrapping where size_t is narrower than
        // 64 bits.
        buffer = size < SIZE_MAX ? static_cast<char*>(PLX_MALLOC_NULL(kMemTempAlloc, static_cast<std::size_t>(size) + 1))
                                 : nullptr;
        if (buffer == nullptr)
        {
            ErrorString(Format("The boot configuration %s is %" PRIu64 " bytes long, more than can be held in memory; "
                               "it is not read.",
                               path, size));
            (void)file.Close();
            return false;
        }
    }
    // An empty file skips the read and parses as empty text, so argv is still applied.
    const std::uint64_t read = size != 0 ? file.Read(0, buffer, size) : 0;
    (void)file.Close();
    if (read != size)
    {
        ErrorString(Format("The boot configuration %s could be read only in part (%" PRIu64 " of %" PRIu64
                           " bytes); it is not read.",
                           path, read, size));
        if (buffer != stackBuffer)
            PLX_FREE(kMemTempAlloc, buffer);
        return false;
    }
    buffer[read] = '\0';
    InitFromString(argv, argc, buffer);
    if (buffer != stackBuffer)
        PLX_FREE(kMemTempAlloc, buffer);
    return true;
}

bool Data::SaveToFile(const char* path) const
{
    if (path == nullptr)
        return false;
    File file;
    if (!file.Open(core::string(path), kWritePermission))
        return false;
    const char delimiters[2] = {kKeyDelim, kValueDelim};
    bool ok = true;
    for (const KeyRecord* key = m_First; key != nullptr; key = key->next)
    {
        const std::size_t keyLength = std::strlen(key->text);
        if (key->values == nullptr)
        {
            ok = ok && file.Write(key->text, keyLength) && file.Write(delimiters, 2);
            continue;
        }
        for (const ValueRecord* value = key->values; value != nullptr; value = value->next)
            ok = ok && file.Write(key->text, keyLength) && file.Write(&delimiters[0], 1) &&
                 file.Write(value->text, std::strlen(value->text)) && file.Write(&delimiters[1], 1);
    }
    // Close is called before ok is tested, so the file is closed even after a failed write.
    return file.Close() && ok;
}

// ---- The global store ---------------------------------------------------------------------

namespace Internal
{
// constinit makes the store ready before any dynamic initialisers run, so the earliest start-up
// code can use it.
constinit Data s_Data;

Data* GetGlobalConfig()
{
    return &s_Data;
}
} // namespace Internal

Data* GetGlobalConfig()
{
    return &Internal::s_Data;
}

void Init(const char* const* argv, int argc)
{
    Internal::s_Data.Init(argv, argc);
}

void InitFromString(const char* const* argv, int argc, const char* text)
{
    Internal::s_Data.InitFromString(argv, argc, text);
}

bool InitFromFile(const char* const* argv, int argc, const char* path)
{
    return Internal::s_Data.InitFromFile(argv, argc, path);
}

bool InitFromFileFormatted(const char* const* argv, int argc, const char* format, ...)
{
    char path[kFileSystemEntryPathSize];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf returns the length the full path would have, so a result at or above the buffer
    // size means a shortened path, which is refused.
    const int length = std::vsnprintf(path, sizeof(path), format, arguments);
    va_end(arguments);
    if (length < 0)
    {
        ErrorString("The path of the boot configuration could not be formatted.");
        return false;
    }
    if (static_cast<std::size_t>(length) >= sizeof(path))
    {
        ErrorString(Format("The path of the boot configuration is %d bytes long, more than the %zu a path may hold.",
                           length, sizeof(path) - 1));
        return false;
    }
    return InitFromFile(argv, argc, path);
}

bool HasKey(const char* key)
{
    return Internal::s_Data.HasKey(key);
}

const char* GetValue(const char* key, int index)
{
    return Internal::s_Data.GetValue(key, index);
}

bool CheckKeyValuePairExists(const char* key, const char* value)
{
    const char* first = Internal::s_Data.GetValue(key, 0);
    // Only the first value is compared, ignoring case; a missing or valueless key gives false.
    return first != nullptr && value != nullptr && StrICmp(first, value) == 0;
}

// ---- Typed reads ----------------------------------------------------------------------------

bool ParameterParser<bool>::Parse(const char* text, bool defaultValue)
{
    // Null text reads as true whatever the default; "1" and "0" must match exactly, and any other
    // text gives the default.
    if (text == nullptr)
        return true;
    if (StrICmp(text, "true") == 0 || StrICmp(text, "yes") == 0 || std::strcmp(text, "1") == 0)
        return true;
    if (StrICmp(text, "false") == 0 || StrICmp(text, "no") == 0 || std::strcmp(text, "0") == 0)
        return false;
    return defaultValue;
}

namespace
{
template <class T> T ScanNumber(const char* text, const char* format, T defaultValue)
{
    if (text == nullptr)
        return defaultValue;
    T value{};
    // sscanf reads a leading number, so "12ms" gives 12, and text with no leading number gives the
    // default.
    return std::sscanf(text, format, &value) == 1 ? value : defaultValue;
}
} // namespace

std::uint32_t ParameterParser<std::uint32_t>::Parse(const char* text, std::uint32_t defaultValue)
{
    return ScanNumber<unsigned>(text, "%u", defaultValue);
}

std::int32_t ParameterParser<std::int32_t>::Parse(const char* text, std::int32_t defaultValue)
{
    return ScanNumber<int>(text, "%d", defaultValue);
}

std::uint64_t ParameterParser<std::uint64_t>::Parse(const char* text, std::uint64_t defaultValue)
{
    return ScanNumber<unsigned long long>(text, "%llu", defaultValue);
}

std::int64_t ParameterParser<std::int64_t>::Parse(const char* text, std::int64_t defaultValue)
{
    return ScanNumber<long long>(text, "%lld", defaultValue);
}
} // namespace BootConfig
