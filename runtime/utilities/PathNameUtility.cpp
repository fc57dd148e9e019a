/*
 * Implements the path-name helpers as text operations on '/'-separated names, using string
 * searches or backward character scans. DeleteLastComponent serves both component-removal forms
 * with a chosen separator set. ReplaceDirectoryInPath normalizes its inputs with
 * ConvertSeparatorsToPlenx and rejoins them through AppendPathName. Pointer forms return positions
 * inside the caller's text; string forms copy the span they mark.
 */
#include "runtime/utilities/PathNameUtility.h"

#include "runtime/utilities/StringUtilities.h"

#include <cstring>

namespace
{
// The invalid file-name characters, with the terminating zero that strchr must not match.
constexpr char kInvalidFilenameChars[] = "/?<>\\:*|\"";

// Steps back over any trailing separators, then over the last name, then over the separators
// before it. For "a//b/", lastName is at 'b', separator at index 2 and beforeRun at 0, so the
// result is "a".
core::string DeleteLastComponent(const core::string& path, const char* separators)
{
    if (path.empty())
        return core::string(kMemString);
    const core::string::size_type lastName = path.find_last_not_of(separators);
    if (lastName == core::string::npos)
        return core::string(kMemString);
    const core::string::size_type separator = path.find_last_of(separators, lastName);
    if (separator == core::string::npos)
        return core::string(kMemString);
    const core::string::size_type beforeRun = path.find_last_not_of(separators, separator);
    // Only separators come before the name, as in "/a" or "//a", so the root remains.
    if (beforeRun == core::string::npos)
        return core::string("/", kMemString);
    return core::string(path.data(), beforeRun + 1, kMemString);
}
} // namespace

core::string AppendPathName(const core::string& a, const core::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    core::string result(kMemString);
    // Reserves room for both sides plus a possible added separator, so none of the appends
    // reallocates.
    result.reserve(a.size() + b.size() + 1);
    result.assign(a);
    const bool aSlash = a.back() == kPathNameSeparator;
    const bool bSlash = b.front() == kPathNameSeparator;
    if (aSlash && bSlash)
        result.append(b.data() + 1, b.size() - 1);
    else if (aSlash || bSlash)
        result.append(b);
    else
    {
        result.push_back(kPathNameSeparator);
        result.append(b);
    }
    return result;
}

core::string DeleteLastPathNameComponent(const core::string& path)
{
    return DeleteLastComponent(path, "/");
}

core::string DeleteLastPathNameComponentWithAnySlash(const core::string& path)
{
    const char separators[] = {kPathNameSeparator, kPlatformPathNameSeparator, '\0'};
    return DeleteLastComponent(path, separators);
}

const char* GetLastPathNameComponent(const char* path, std::size_t length)
{
    for (std::size_t i = length; i > 0; --i)
    {
        if (path[i - 1] == kPathNameSeparator)
            return path + i;
    }
    return path;
}

core::string GetLastPathNameComponent(const core::string& path)
{
    const char* last = GetLastPathNameComponent(path.data(), path.size());
    // No separator was found (or the path is empty), so the argument itself is returned with its
    // own label.
    if (last == path.data())
        return path;
    return core::string(last, path.size() - static_cast<std::size_t>(last - path.data()), kMemString);
}

core::string DeleteFirstPathNameComponent(const core::string& path)
{
    // "/a/b" gives "a/b": the empty first component is dropped.
    const core::string::size_type separator = path.find(kPathNameSeparator);
    if (separator == core::string::npos)
        return core::string(kMemString);
    return core::string(path.data() + separator + 1, path.size() - separator - 1, kMemString);
}

const char* GetPathNameExtension(const char* path, std::size_t length)
{
    // Stops at the first '/' met from the end, so a dot in a directory name is never taken.
    // "dir.v/file" has no extension, while "a.tar.gz" gives "gz".
    for (std::size_t i = length; i > 0; --i)
    {
        const char c = path[i - 1];
        if (c == '.')
            return path + i;
        if (c == kPathNameSeparator)
            break;
    }
    return path + length;
}

core::string GetPathNameExtension(const core::string& path)
{
    const char* extension = GetPathNameExtension(path.data(), path.size());
    return core::string(extension, path.size() - static_cast<std::size_t>(extension - path.data()), kMemString);
}

core::string DeletePathNameExtension(const core::string& path)
{
    const core::string::size_type dot = path.rfind('.');
    const core::string::size_type slash = path.rfind(kPathNameSeparator);
    // A last dot that comes before the last '/' belongs to a directory, so the path is kept whole;
    // "a.tar.gz" gives "a.tar".
    if (dot == core::string::npos || (slash != core::string::npos && dot < slash))
        return path;
    return core::string(path.data(), dot, kMemString);
}

core::string AppendPathNameExtension(const core::string& path, const core::string& extension)
{
    if (extension.empty())
        return path;
    core::string result(kMemString);
    // Reserves one extra byte for the dot, which is added unconditionally: "a" with "txt" gives
    // "a.txt".
    result.reserve(path.size() + extension.size() + 1);
    result.assign(path);
    result.push_back('.');
    result.append(extension);
    return result;
}

core::string StandardizePathName(const core::string& path)
{
    // "/a" gives "a", while "//a" and "/" are returned unchanged.
    if (path.size() >= 2 && path[0] == kPathNameSeparator && path[1] != kPathNameSeparator)
        return core::string(path.data() + 1, path.size() - 1, kMemString);
    return path;
}

std::vector<core::string> FindSeparatedPathComponents(const char* text, std::size_t length, char separator)
{
    std::vector<core::string> components;
    std::size_t start = 0;
    // Running through i == length emits the last run even with no trailing separator. "a//b/"
    // gives {"a", "b"}, because the i > start test skips the empty runs.
    for (std::size_t i = 0; i <= length; ++i)
    {
        if (i == length || text[i] == separator)
        {
            if (i > start)
                components.emplace_back(text + start, i - start, kMemString);
            start = i + 1;
        }
    }
    return components;
}

void ConvertSeparatorsToPlenx(char* text)
{
    for (; *text != '\0'; ++text)
    {
        if (*text == '\\')
            *text = kPathNameSeparator;
    }
}

void ConvertSeparatorsToPlenx(core::string& text)
{
    // A text with no backslashes returns before the character loop.
    if (text.find('\\') == core::string::npos)
        return;
    for (char& c : text)
    {
        if (c == '\\')
            c = kPathNameSeparator;
    }
}

const char* SkipPathPrefix(const char* path, const char* prefix, std::size_t prefixLength, bool atStart)
{
    const char* position = path;
    if (atStart)
    {
        if (StrNCmp(path, prefix, prefixLength) != 0)
            return path;
        // The prefix may hold a zero before prefixLength: never step past the path's end.
        const std::size_t pathLength = std::strlen(path);
        position += prefixLength < pathLength ? prefixLength : pathLength;
    }
    else if (const char* found = StrStr(path, prefix))
    {
        const std::size_t foundLength = std::strlen(prefix);
        // Never steps further than the length of the zero-terminated prefix, whatever prefixLength
        // says.
        position = found + (prefixLength < foundLength ? prefixLength : foundLength);
    }
    // Runs after every branch, so when atStart is false and prefix is not found, leading '/'
    // characters are still skipped: "/x" gives "x".
    while (*position == kPathNameSeparator)
        ++position;
    return position;
}

bool IsValidFileNameSymbol(char c)
{
    return c == '\0' || std::strchr(kInvalidFilenameChars, c) == nullptr;
}

core::string ReplaceDirectoryInPath(const core::string& path, const core::string& oldDirectory,
                                    const core::string& newDirectory)
{
    // Copies are needed because the separator conversion works in place and the arguments are
    // const.
    core::string pathCopy(path, kMemString);
    core::string oldCopy(oldDirectory, kMemString);
    core::string newCopy(newDirectory, kMemString);
    ConvertSeparatorsToPlenx(pathCopy);
    ConvertSeparatorsToPlenx(oldCopy);
    ConvertSeparatorsToPlenx(newCopy);
    // Removes characters by count only. Path "Old/dir/f" with oldDirectory "Old" leaves "/dir/f",
    // which AppendPathName joins with "New" into "New/dir/f". An oldDirectory at least as long as
    // path leaves nothing, so the result is newDirectory.
    const std::size_t removed = oldCopy.size() < pathCopy.size() ? oldCopy.size() : pathCopy.size();
    const core::string rest(pathCopy.data() + removed, pathCopy.size() - removed, kMemString);
    return AppendPathName(newCopy, rest);
}
