#pragma once
// Path names inside the engine: UTF-8 texts with '/' as the only separator, which is also
// this platform's separator, so paths reach the system unconverted. Everything here is
// text work: the disk is never touched and links are never resolved. A result built from
// pieces is allocated under the String label; a result that is simply a copy of an
// argument keeps the argument's label. Reentrant.

#include "runtime/containers/String.h"

#include <cstddef>
#include <vector>

inline constexpr char kPathNameSeparator = '/';
inline constexpr char kPlatformPathNameSeparator = '/';

// a and b joined with exactly one '/' at the seam; an empty side gives the other. Only
// one doubled separator is removed ("a//" and "//b" keep three).
core::string AppendPathName(const core::string& a, const core::string& b);
// The path less its last component: a trailing separator is ignored, doubled separators
// go with the component, a component under the root gives "/", a lone name and a path
// of only separators give the empty text.
core::string DeleteLastPathNameComponent(const core::string& path);
// The same with the separator set '/' plus the platform separator.
core::string DeleteLastPathNameComponentWithAnySlash(const core::string& path);
// The text after the last '/', or the whole path when there is none (empty when the path
// ends in '/'). The pointer form returns a pointer into the given text.
core::string GetLastPathNameComponent(const core::string& path);
const char* GetLastPathNameComponent(const char* path, std::size_t length);
// The text after the first '/'; empty when there is none.
core::string DeleteFirstPathNameComponent(const core::string& path);
// The text after the last '.' of the last component; empty when there is none.
core::string GetPathNameExtension(const core::string& path);
const char* GetPathNameExtension(const char* path, std::size_t length);
// The text before the last '.' of the last component; a copy when there is none.
core::string DeletePathNameExtension(const core::string& path);
// path + "." + extension; a copy of path for an empty extension.
core::string AppendPathNameExtension(const core::string& path, const core::string& extension);
// Drops one leading '/' when the path has at least two characters and the second is not '/'.
core::string StandardizePathName(const core::string& path);
// The non-empty runs between separator characters, in order.
std::vector<core::string> FindSeparatedPathComponents(const char* text, std::size_t length, char separator);
// Turns every '\\' of the zero-terminated text (or the string) into '/', in place.
void ConvertSeparatorsToPlenx(char* text);
void ConvertSeparatorsToPlenx(core::string& text);
// Nothing to change on this platform.
inline void ConvertSeparatorsToPlatform(char*) {}
inline void ConvertSeparatorsToPlatform(core::string&) {}
// With atStart, past prefix when path starts with it (else path itself); otherwise past
// the first occurrence of prefix anywhere (else the start). Either way the '/' characters
// that follow are skipped too (when atStart finds no prefix, nothing is skipped).
const char* SkipPathPrefix(const char* path, const char* prefix, std::size_t prefixLength, bool atStart);
// Whether c is none of / ? < > \ : * | and the double quote.
bool IsValidFileNameSymbol(char c);
// newDirectory joined with what is left of path after its first oldDirectory.size()
// characters ('\\' turned into '/' in all three first). Whether path starts with
// oldDirectory plays no part.
core::string ReplaceDirectoryInPath(const core::string& path, const core::string& oldDirectory,
                                    const core::string& newDirectory);

// The platform forms are the plain ones here.
inline core::string PlatformAppendPathName(const core::string& a, const core::string& b)
{
    return AppendPathName(a, b);
}
inline core::string PlatformDeleteLastPathNameComponent(const core::string& path)
{
    return DeleteLastPathNameComponent(path);
}
inline core::string PlatformGetLastPathNameComponent(const core::string& path)
{
    return GetLastPathNameComponent(path);
}
inline bool IsCharSeparator(char c)
{
    return c == kPathNameSeparator;
}
