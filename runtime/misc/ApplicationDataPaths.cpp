#include "runtime/misc/ApplicationDataPaths.h"

#include "runtime/file/FileUtilities.h"
#include "runtime/misc/ApplicationInfo.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/misc/SystemInfo.h"
#include "runtime/utilities/PathNameUtility.h"

namespace
{
bool IsAsciiLetterDigitOrSpace(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '\t' ||
           c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Forms names exactly as the oldest players did: each character after one that is not a
// letter, digit or white space (as it was before the step) becomes "_"; the first
// character never changes.
core::string SanitizeVersion0(const core::string& name)
{
    core::string result(name);
    for (std::size_t i = name.size(); i-- > 1;)
        if (!IsAsciiLetterDigitOrSpace(static_cast<unsigned char>(name[i - 1])))
            result[i] = '_';
    return result;
}

core::string CompanyName()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->companyName : core::string();
}

core::string ProductName()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->productName : core::string();
}

core::string BundleIdentifier()
{
    ApplicationInfo* info = GetApplicationInfo();
    return info != nullptr ? info->GetApplicationIdentifier() : core::string();
}

// A base the folder sweeps of the caches may delete under must be absolute: an empty or
// relative system folder would put the application's folders below the working folder.
core::string ApplicationSpecificFolderUnder(const core::string& base)
{
    if (base.empty() || base[0] != '/')
        return core::string();
    core::string path;
    if (GetApplicationSpecificDataPathAppendix(base, path))
        return path;
    if (path == base)
        return core::string();
    return CreateDirectoryRecursive(path) ? path : core::string();
}
} // namespace

core::string GetAppDataPath()
{
    return AppendPathName(GetApplicationPath(), core::string("Contents"));
}

core::string GetApplicationSpecificDataPathAppendixForVersion(PathVersion version)
{
    if (version == kPathVersion0)
        return AppendPathName(SanitizeVersion0(CompanyName()), SanitizeVersion0(ProductName()));
    return BundleIdentifier();
}

bool GetApplicationSpecificDataPathAppendix(const core::string& basePath, core::string& outputPath)
{
    for (int version = kPathVersion0; version < kPathVersionCount; ++version)
    {
        const core::string appendix = GetApplicationSpecificDataPathAppendixForVersion(PathVersion(version));
        outputPath = AppendPathName(basePath, appendix);
        // An empty name (no company and product, no bundle identifier) names the base itself,
        // which is shared with every other application.
        if (!appendix.empty() && IsDirectoryCreated(outputPath))
            return true;
    }
    return false;
}

core::string GetPersistentDataPathApplicationSpecific()
{
    return ApplicationSpecificFolderUnder(systeminfo::GetPersistentDataPath());
}

core::string GetTemporaryCachePathApplicationSpecific()
{
    return ApplicationSpecificFolderUnder(systeminfo::GetTemporaryCachePath());
}

core::string GetDefaultApplicationIdentifierForCacheForVersion(PathVersion version)
{
    if (version == kPathVersion0)
    {
        core::string folder = CompanyName();
        folder.append("_");
        folder.append(ProductName());
        return AppendPathName(core::string("Plenx"), folder);
    }
    return BundleIdentifier();
}

core::string GetDefaultApplicationIdentifierForCache()
{
    for (PathVersion version : {kPathVersion0, kPathVersion1})
    {
        const core::string identifier = GetDefaultApplicationIdentifierForCacheForVersion(version);
        if (!identifier.empty() && IsDirectoryCreated(identifier))
            return identifier;
    }
    return GetDefaultApplicationIdentifierForCacheForVersion(kPathVersion3);
}
