/*
 * Finds the running executable through /proc/self/exe and derives its bundle from that path. An
 * executable in a folder ending "/Contents/MacOS" makes the folder two levels up the bundle, and
 * that bundle's Contents/Info.plist is loaded into m_Info. Otherwise the executable path itself
 * stands as the bundle path. The identifier and resource lookups build on those two results.
 */
#include "platform/foundation/Bundle.h"

#include <climits>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
core::string RunningExecutablePath()
{
    char path[PATH_MAX];
    // readlink does not terminate what it writes, so one byte is held back for the terminator; on
    // failure it returns -1 and the path comes back empty.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    path[length > 0 ? length : 0] = '\0';
    return core::string(path);
}

core::string ParentOf(const core::string& path)
{
    const std::size_t slash = path.view().rfind('/');
    if (slash == std::string_view::npos)
        return core::string();
    // A slash at index 0 keeps the root: "/game" gives "/", while "/a/b" gives "/a"; a path with
    // no slash has no parent and yields empty.
    return core::string(path.c_str(), slash == 0 ? 1 : slash);
}

bool EndsWith(const core::string& text, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    return text.size() >= length && std::memcmp(text.c_str() + text.size() - length, suffix, length) == 0;
}
} // namespace

const Bundle& Bundle::Main()
{
    // Built on the first call and shared by every later one.
    static const Bundle s_Main(RunningExecutablePath());
    return s_Main;
}

Bundle::Bundle(const core::string& executablePath) : m_ExecutablePath(executablePath)
{
    const core::string folder = ParentOf(executablePath);
    m_IsApplicationFolder = EndsWith(folder, "/Contents/MacOS");
    // Example: "/x/Game.app/Contents/MacOS/game" has folder "/x/Game.app/Contents/MacOS", whose
    // parent's parent "/x/Game.app" is the bundle.
    m_BundlePath = m_IsApplicationFolder ? ParentOf(ParentOf(folder)) : executablePath;
    if (m_IsApplicationFolder)
    {
        core::string info(m_BundlePath);
        info += "/Contents/Info.plist";
        // A missing Info.plist is an ordinary bundle without names; a broken one is logged.
        (void)PropertyList::ReadFile(info, m_Info);
    }
}

const PropertyListValue* Bundle::GetInfoValue(const char* key) const
{
    const auto found = m_Info.find(core::string(key));
    return found != m_Info.end() ? &found->second : nullptr;
}

core::string Bundle::GetInfoString(const char* key) const
{
    const PropertyListValue* value = GetInfoValue(key);
    return value != nullptr && value->IsString() ? value->text : core::string();
}

core::string Bundle::GetIdentifier() const
{
    core::string identifier = GetInfoString("CFBundleIdentifier");
    if (!identifier.empty())
        return identifier;
    // Example: "/opt/game/run" gives "plenx.run"; a path without a slash is appended whole.
    const std::size_t slash = m_ExecutablePath.view().rfind('/');
    identifier = "plenx.";
    identifier += m_ExecutablePath.c_str() + (slash == std::string_view::npos ? 0 : slash + 1);
    return identifier;
}

core::string Bundle::PathForResource(const char* name, const char* type) const
{
    // Without an application folder the bundle path is the executable itself, so its parent is the
    // folder it sits in and resources lie directly beside it.
    core::string path(m_IsApplicationFolder ? m_BundlePath : ParentOf(m_BundlePath));
    path += m_IsApplicationFolder ? "/Contents/Resources/" : "/";
    path += name;
    if (type != nullptr && type[0] != '\0')
    {
        path += ".";
        path += type;
    }
    struct stat info;
    // Only an existing regular file counts; a folder or a failed stat yields empty.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return core::string();
    return path;
}
