/*
 * Implements the build settings manager. It reads and writes the record in a fixed field order,
 * derives the scene file names from the scene count after loading, and answers scene lookups by
 * index, name or path. While reading, it drops preloaded plug-in names that contain a path
 * separator, ".." or a zero byte. It also compares the stored engine version with the oldest
 * readable one and marks the settings incompatible when the data is older. Class and script hash
 * lookups give the zero hash for entries that are not listed.
 */
#include "runtime/misc/BuildSettings.h"

#include "runtime/utilities/PathNameUtility.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/utilities/PlenxVersion.h"
#include "runtime/utilities/StringUtilities.h"

#include <cstring>
#include <type_traits>

namespace
{
constexpr const char kAssetsFolder[] = "Assets/";
// sizeof counts the terminating zero, so the length is 7.
constexpr std::size_t kAssetsFolderLength = sizeof(kAssetsFolder) - 1;
constexpr const char kSceneExtension[] = ".plenx";

bool EqualsIgnoringCase(const core::string& a, const core::string& b)
{
    // Comparing sizes also rejects strings with an embedded zero byte, which would otherwise match
    // on c_str() up to that byte.
    return a.size() == b.size() && StrICmp(a.c_str(), b.c_str()) == 0;
}

bool BeginsWithAssetsFolder(const core::string& path)
{
    // Needs at least the seven bytes of the prefix, so "Assets" alone does not count.
    return path.size() >= kAssetsFolderLength && StrNICmp(path.c_str(), kAssetsFolder, kAssetsFolderLength) == 0;
}

// A plug-in name becomes a library path: it must name a file inside the plug-in folder.
bool IsPlainPluginName(const core::string& name)
{
    // Any ".." is refused, even inside a name such as "a..b"; the strlen check refuses a name with
    // an embedded zero byte, whose tail would escape the checks done on c_str().
    return std::strchr(name.c_str(), '/') == nullptr && std::strchr(name.c_str(), '\\') == nullptr &&
           std::strstr(name.c_str(), "..") == nullptr && std::strlen(name.c_str()) == name.size();
}
} // namespace

// Shadows, batching, debug build and mouse events default to on; m_Version starts at "1.6.0",
// which is below kOldestCompatibleVersion.
BuildSettings::BuildSettings(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), scenes(label), preloadedPlugins(label), enabledVRDevices(label), buildTags(label),
      buildGUID(), reservedFlag1(false), reservedFlag2(false), reservedFlag3(false), reservedFlag4(false),
      isEmbedded(false), reservedFlag5(false), hasShadows(true), hasSoftShadows(true), hasLocalLightShadows(true),
      reservedFlag6(false), enableDynamicBatching(true), isDebugBuild(true), usesOnMouseEvents(true),
      hasClusterRendering(false), m_Version("1.6.0", label), m_AuthToken(label), m_GraphicsAPIs(label),
      m_SceneFileNames(label), m_IsIncompatible(false)
{
}

BuildSettings::~BuildSettings() = default;

void BuildSettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Cleared first so that a second load does not append to the old names; only the scene count
    // is used, so three scenes give level0, level1 and level2.
    m_SceneFileNames.clear();
    for (std::size_t i = 0; i < scenes.size(); ++i)
        m_SceneFileNames.push_back(Format("level%d", static_cast<int>(i)));
}

core::string BuildSettings::GetSceneName(int buildIndex) const
{
    if (buildIndex < 0 || static_cast<std::size_t>(buildIndex) >= scenes.size())
        return core::string();
    // For example "Assets/Maps/Forest.plenx" gives "Forest".
    return DeletePathNameExtension(GetLastPathNameComponent(scenes[buildIndex]));
}

core::string BuildSettings::GetScenePathName(int buildIndex) const
{
    // Bounded by m_SceneFileNames rather than scenes, so before AwakeFromLoad every index gives
    // the empty text.
    if (buildIndex < 0 || static_cast<std::size_t>(buildIndex) >= m_SceneFileNames.size())
        return core::string();
    return m_SceneFileNames[buildIndex];
}

core::string BuildSettings::GetScenePathName(const core::string& nameOrPath) const
{
    // An unknown name gives -1, which the range check of the index form turns into the empty text.
    return GetScenePathName(GetSceneIndex(nameOrPath));
}

int BuildSettings::GetSceneIndex(const core::string& nameOrPath) const
{
    const int count = static_cast<int>(scenes.size());
    // Only "/" marks a path; a text containing "\" is compared as a scene name.
    if (std::strchr(nameOrPath.c_str(), '/') != nullptr)
    {
        for (int i = 0; i < count; ++i)
            if (EqualsIgnoringCase(scenes[i], nameOrPath))
                return i;
        // The display forms drop "Assets/" and the extension, so "Maps/Forest" finds
        // "Assets/Maps/Forest.plenx" when no stored path matched exactly.
        for (int i = 0; i < count; ++i)
            if (EqualsIgnoringCase(ConvertScenePathToDisplayScenePath(scenes[i]), nameOrPath))
                return i;
        return -1;
    }
    // GetSceneName builds a new string for each scene, so each lookup costs one string build per
    // scene until a match.
    for (int i = 0; i < count; ++i)
        if (EqualsIgnoringCase(GetSceneName(i), nameOrPath))
            return i;
    return -1;
}

int BuildSettings::GetSceneIndexChecked(const core::string& nameOrPath) const
{
    const int index = GetSceneIndex(nameOrPath);
    // Still returns -1 after logging, so callers must check the result.
    if (index == -1)
        ErrorString(Format("Level %s couldn't be found because it has not been added to the build settings.\nTo add "
                           "a level to the build settings use the menu File->Build Settings...",
                           nameOrPath.c_str()));
    return index;
}

core::string BuildSettings::ConvertScenePathToDisplayScenePath(const core::string& scenePath)
{
    const core::string withoutExtension = DeletePathNameExtension(scenePath);
    // The extension is removed first, then the seven prefix bytes in whatever case they had:
    // "assets/A.plenx" becomes "assets/A" and then "A".
    if (BeginsWithAssetsFolder(withoutExtension))
        return core::string(withoutExtension.c_str() + kAssetsFolderLength);
    return withoutExtension;
}

core::string BuildSettings::ConvertDisplayScenePathToScenePath(const core::string& displayPath)
{
    core::string path(displayPath);
    // For example "Maps/Forest" becomes "Assets/Maps/Forest.plenx"; a path that already ends in
    // ".PLENX" keeps its case.
    if (!BeginsWithAssetsFolder(path))
        path = core::string(kAssetsFolder) + path;
    if (!EndsWithCaseInsensitive(path.c_str(), kSceneExtension))
        path += kSceneExtension;
    return path;
}

Hash128 BuildSettings::GetHashOfType(const Plenx::Type* type) const
{
    const ClassHashes::const_iterator it = runtimeClassHashes.find(type);
    // The map orders only by persistent type ID, so find can return an entry for another type
    // pointer with the same ID; the pointer comparison rejects that entry.
    return it != runtimeClassHashes.end() && it->first == type ? it->second : Hash128();
}

Hash128 BuildSettings::GetHashOfScript(const Hash128& scriptHash) const
{
    const ScriptHashes::const_iterator it = scriptHashes.find(scriptHash);
    return it != scriptHashes.end() ? it->second : Hash128();
}

void BuildSettings::RefuseUnsafePluginNames()
{
    // Builds a filtered copy under the same memory label and swaps it in, so accepted names keep
    // their stored order.
    dynamic_array<core::string> kept(preloadedPlugins.get_memory_label());
    for (const core::string& name : preloadedPlugins)
    {
        if (IsPlainPluginName(name))
            kept.push_back(name);
        else
            ErrorString(
                Format("The preloaded plug-in '%s' is not a plain library name; it is not loaded.", name.c_str()));
    }
    preloadedPlugins.swap(kept);
}

template <class TransferFunction> void BuildSettings::CheckVersionAfterReading(TransferFunction& transfer)
{
    // Only an actual read of the record checks the version; writes and the remapping pass leave
    // the flag alone.
    if (!transfer.IsReading() || std::is_same_v<TransferFunction, RemapPPtrTransfer>)
        return;
    // A record without a version keeps the default, which is older than any readable data.
    m_IsIncompatible = PlenxVersion(m_Version.c_str()) < PlenxVersion(kOldestCompatibleVersion);
    // The flag is recomputed on each read, so reading a compatible record clears an earlier mark.
    if (m_IsIncompatible)
        DebugStringToFile("Incompatible build settings.", 0, __FILE__, __LINE__, kLogFlagError, GetInstanceID());
}

template <class TransferFunction> void BuildSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(scenes, "scenes");
    transfer.Transfer(preloadedPlugins, "preloadedPlugins");
    // The names are filtered as soon as they have been read, so any later read of this object sees
    // only the accepted names.
    if (transfer.IsReading() && !std::is_same_v<TransferFunction, RemapPPtrTransfer>)
        RefuseUnsafePluginNames();
    transfer.Transfer(enabledVRDevices, "enabledVRDevices");
    transfer.Transfer(buildTags, "buildTags");
    transfer.Transfer(buildGUID, "buildGUID");
    transfer.Transfer(reservedFlag1, "reservedFlag1");
    transfer.Transfer(reservedFlag2, "reservedFlag2");
    transfer.Transfer(reservedFlag3, "reservedFlag3");
    transfer.Transfer(reservedFlag4, "reservedFlag4");
    transfer.Transfer(isEmbedded, "isEmbedded");
    transfer.Transfer(reservedFlag5, "reservedFlag5");
    transfer.Transfer(hasShadows, "hasShadows");
    transfer.Transfer(hasSoftShadows, "hasSoftShadows");
    transfer.Transfer(hasLocalLightShadows, "hasLocalLightShadows");
    transfer.Transfer(reservedFlag6, "reservedFlag6");
    transfer.Transfer(enableDynamicBatching, "enableDynamicBatching");
    transfer.Transfer(isDebugBuild, "isDebugBuild");
    transfer.Transfer(usesOnMouseEvents, "usesOnMouseEvents");
    transfer.Transfer(hasClusterRendering, "hasClusterRendering");
    // The transfers follow the stored order, and the alignment after the run of one-byte switches
    // must stay where it is for the following string to be read correctly.
    transfer.Align();
    transfer.Transfer(m_Version, "m_Version");
    transfer.Transfer(m_AuthToken, "m_AuthToken");
    // Runs right after m_Version is read; the rest of the record is still read when the data is
    // incompatible.
    CheckVersionAfterReading(transfer);
    transfer.Transfer(runtimeClassHashes, "runtimeClassHashes");
    transfer.Transfer(scriptHashes, "scriptHashes");
    transfer.Transfer(m_GraphicsAPIs, "m_GraphicsAPIs");
    transfer.Align();
}

PLX_IMPLEMENT_SERIALIZE(BuildSettings)
PLX_IMPLEMENT_CLASS(BuildSettings, 141, kClassNoFlags)
