/*
 * Keeps a dictionary as a flat array of key pointers and copied texts. Creation allocates room for
 * every given pair, copies each value's text into an engine string and keeps each key pointer as
 * given, so the key texts must outlive the dictionary. Look-up walks the array comparing keys by
 * content, and CFRelease destroys the built entries before freeing the array.
 */
#include "platform/corefoundation/CFDictionary.h"

#include "platform/corefoundation/internal/CFStringText.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/containers/String.h"

#include <cstring>
#include <new>

namespace
{
struct Entry
{
    const char* key;
    core::string value;
};
} // namespace

struct PlatformDictionary
{
    // Raw storage sized for the requested count; only the first count entries are constructed.
    Entry* entries;
    CFIndex count;
};

CFDictionaryRef CFDictionaryCreate(const void*, const char* const* keys, const CFStringRef* values, CFIndex count)
{
    if (count < 0 || (count > 0 && (keys == nullptr || values == nullptr)))
        return nullptr;
    PlatformDictionary* dictionary = PLX_NEW(PlatformDictionary, kMemString);
    dictionary->entries = nullptr;
    dictionary->count = 0;
    if (count > 0)
        dictionary->entries =
            static_cast<Entry*>(PLX_MALLOC(kMemString, sizeof(Entry) * static_cast<std::size_t>(count)));
    for (CFIndex i = 0; i < count; ++i)
    {
        // A skipped pair leaves its slot unbuilt: keys {A, null, A} with values {x, y, z} give one
        // entry, A holding z.
        if (keys[i] == nullptr || values[i] == nullptr)
            continue;
        Entry* existing = nullptr;
        for (CFIndex j = 0; j < dictionary->count && existing == nullptr; ++j)
            if (std::strcmp(dictionary->entries[j].key, keys[i]) == 0)
                existing = &dictionary->entries[j];
        if (existing != nullptr)
            existing->value = CFStringText(values[i]);
        else
            new (&dictionary->entries[dictionary->count++]) Entry{keys[i], CFStringText(values[i])};
    }
    return dictionary;
}

void CFRelease(CFDictionaryRef dictionary)
{
    if (dictionary == nullptr)
        return;
    PlatformDictionary* owned = const_cast<PlatformDictionary*>(dictionary);
    for (CFIndex i = 0; i < owned->count; ++i)
        owned->entries[i].~Entry();
    PLX_FREE(kMemString, owned->entries);
    plx_delete(owned, kMemString);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    return dictionary != nullptr ? dictionary->count : 0;
}

const char* CFDictionaryGetStringValue(CFDictionaryRef dictionary, const char* key)
{
    if (dictionary == nullptr || key == nullptr)
        return nullptr;
    for (CFIndex i = 0; i < dictionary->count; ++i)
        if (std::strcmp(dictionary->entries[i].key, key) == 0)
            return dictionary->entries[i].value.c_str();
    return nullptr;
}
