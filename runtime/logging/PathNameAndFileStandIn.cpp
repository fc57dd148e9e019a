/*
 * Joins and trims '/'-separated path strings and creates folders with their missing parents
 * through stat and mkdir. AppendPathName and DeleteLastPathNameComponent work on the text alone.
 * CreateDirectoryRecursive uses DeleteLastPathNameComponent to walk up to the first existing
 * parent, creates the folders below it, then retries the longer path.
 */
#include "runtime/logging/PathNameAndFileStandIn.h"

#include <sys/stat.h>

core::string AppendPathName(const core::string& a, const core::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    core::string result(kMemString);
    result.reserve(a.size() + b.size() + 1);
    result.assign(a);
    // Only one slash on each side is checked. "a/" with "/b" gives "a/b" and "a" with "b" gives
    // "a/b", but "a//" with "b" keeps both slashes.
    const bool aSlash = a.back() == '/';
    const bool bSlash = b.front() == '/';
    if (aSlash && bSlash)
        result.append(b.c_str() + 1, b.size() - 1);
    else if (aSlash || bSlash)
        result.append(b);
    else
    {
        result.push_back('/');
        result.append(b);
    }
    return result;
}

core::string DeleteLastPathNameComponent(const core::string& path)
{
    // Trailing slashes are ignored. For "a/b/c/" the last name ends at 4, its separator is at 3
    // and the run before it ends at 2, giving "a/b". "/a" has only slashes before its separator,
    // giving "/".
    const core::string::size_type lastName = path.find_last_not_of('/');
    if (lastName == core::string::npos)
        return core::string();
    const core::string::size_type separator = path.find_last_of('/', lastName);
    if (separator == core::string::npos)
        return core::string();
    const core::string::size_type beforeRun = path.find_last_not_of('/', separator);
    if (beforeRun == core::string::npos)
        return core::string("/");
    return path.substr(0, beforeRun + 1);
}

namespace
{
bool IsDirectory(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0;
}
} // namespace

bool CreateDirectoryRecursive(const core::string& path)
{
    if (path.empty())
        return mkdir("", 0777) == 0;
    if (IsDirectory(path.c_str()))
        return true;
    const core::string parent = DeleteLastPathNameComponent(path);
    // A single relative component has an empty parent: it hangs off the current folder.
    if (parent.empty() || IsDirectory(parent.c_str()))
    {
        // Something that is not a folder already stands at the path.
        if (Exists(path.c_str()))
            return false;
        // A failed mkdir still counts when the folder exists afterwards, as when another process
        // made it in the meantime.
        return mkdir(path.c_str(), 0777) == 0 || IsDirectory(path.c_str());
    }
    if (!CreateDirectoryRecursive(parent))
        return false;
    return CreateDirectoryRecursive(path);
}
