#pragma once
// The platform's immutable dictionaries, as far as the engine builds them: the few
// string-valued entries that describe a user notification. Keys are the constant key
// texts of the layer that reads the dictionary (compared by content); each value is
// copied at creation, so the caller may release its strings at once. Any thread; a
// dictionary is not changed after creation.

#include "platform/corefoundation/CFString.h"

struct PlatformDictionary;
typedef const PlatformDictionary* CFDictionaryRef;

// A dictionary of count (key, value) pairs; pairs with a null key or value are left out,
// and a later pair replaces an earlier one with the same key. Null for a negative count
// or missing arrays. Released with CFRelease.
CFDictionaryRef CFDictionaryCreate(const void* allocator, const char* const* keys, const CFStringRef* values,
                                   CFIndex count);
void CFRelease(CFDictionaryRef dictionary);

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
// The UTF-8 text stored under the key, or null when the key is absent. Valid while the
// dictionary lives.
const char* CFDictionaryGetStringValue(CFDictionaryRef dictionary, const char* key);
