#pragma once
// Comparison, search, prefix and suffix tests, trimming, splitting and joining of
// zero-terminated texts and core::string values. Case folding is ASCII only: 'A' to 'Z'
// fold to 'a' to 'z'; every other byte, 128 and above included, compares as itself.
// Comparisons return the difference of the first unequal bytes as unsigned values, 0
// when equal.

#include "runtime/containers/String.h"

#include <cstddef>
#include <vector>

int StrCmp(const char* a, const char* b);
int StrNCmp(const char* a, const char* b, std::size_t n);
int StrICmp(const char* a, const char* b);
int StrNICmp(const char* a, const char* b, std::size_t n);
inline int StrCmp(const core::string& a, const core::string& b) { return StrCmp(a.c_str(), b.c_str()); }
inline int StrICmp(const core::string& a, const core::string& b) { return StrICmp(a.c_str(), b.c_str()); }

// strstr.
const char* StrStr(const char* text, const char* pattern);
// The first place where pattern occurs in text under case folding, or null; a null or
// empty pattern gives text.
const char* StrIStr(const char* text, const char* pattern);

// An empty prefix always matches.
bool BeginsWith(const char* text, const char* prefix);
bool BeginsWithCaseInsensitive(const char* text, const char* prefix);
inline bool BeginsWith(const core::string& text, const char* prefix) { return BeginsWith(text.c_str(), prefix); }
inline bool BeginsWithCaseInsensitive(const core::string& text, const char* prefix)
{
    return BeginsWithCaseInsensitive(text.c_str(), prefix);
}

// False when the suffix is longer than the text.
bool EndsWith(const char* text, std::size_t textLength, const char* suffix, std::size_t suffixLength);
bool EndsWithCaseInsensitive(const char* text, std::size_t textLength, const char* suffix, std::size_t suffixLength);
bool EndsWith(const char* text, const char* suffix);
bool EndsWithCaseInsensitive(const char* text, const char* suffix);
inline bool EndsWith(const core::string& text, const core::string& suffix)
{
    return EndsWith(text.c_str(), text.size(), suffix.c_str(), suffix.size());
}
inline bool EndsWithCaseInsensitive(const core::string& text, const core::string& suffix)
{
    return EndsWithCaseInsensitive(text.c_str(), text.size(), suffix.c_str(), suffix.size());
}

// a, then separator only when both a and b are non-empty, then b; the result has the
// label of a (TempAlloc).
core::string ConcatWithSeparator(const core::string_with_label<kMemTempAllocId>& a, char separator,
                                 const core::string_with_label<kMemTempAllocId>& b);
core::string ConcatWithSeparator(const core::string_with_label<kMemTempAllocId>& a, const char* separator,
                                 const core::string_with_label<kMemTempAllocId>& b);

// The two texts joined (label String), capacity for both reserved first.
core::string Append(const char* a, const char* b);
// The string, then the text; the result has the String label.
core::string Append(const core::string& a, const char* b);

// The part of s from the first character not in characters to the last one not in it.
// Empty, with the String label, when every character is in the set or s is empty;
// otherwise the result has the label of s.
core::string Trim(const core::string& s, const core::string& characters);

// Appends the non-empty pieces between separators to parts (each with the label of s).
// When maxParts pieces would be reached, the rest of s (separators included) is the
// last piece; a maxParts of 0 or below sets no limit. An empty separator set splits
// nothing (s is appended whole when it is non-empty).
void Split(const core::string& s, char separator, std::vector<core::string>& parts, int maxParts = 0);
void Split(const core::string& s, const char* separators, std::vector<core::string>& parts, int maxParts = 0);
