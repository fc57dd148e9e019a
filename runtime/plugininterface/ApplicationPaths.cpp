/*
 * Builds the paths the player uses for the managed runtime and native plug-ins from the
 * application's contents path. GetMonoPaths picks the runtime folder and library from the boot
 * configuration on each call. BundlePathToExecutablePath reads a bundle's Contents/Info.plist to
 * find its executable, and FindPluginExecutable applies it to a bundle under Contents/Plugins,
 * falling back to the bare name.
 */
#include "runtime/plugininterface/ApplicationPaths.h"

#include "platform/foundation/PropertyList.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/misc/BootConfig.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

#include <cstring>

namespace
{
// The generation the scripting manager would report: 1 the latest, 0 the legacy one.
int ScriptingRuntimeGeneration()
{
    // Only the exact pair scripting-runtime-version=latest gives 1; a missing key or any other
    // value gives 0.
    return BootConfig::CheckKeyValuePairExists("scripting-runtime-version", "latest") ? 1 : 0;
}

core::string ContentsPath()
{
    return GetFileSystem().LocalFileSystem()->GetApplicationContentsPath();
}
} // namespace

void GetMonoPaths(core::string& libraryPath, core::string& runtimeFolder)
{
    const bool latest = ScriptingRuntimeGeneration() == 1;
    const core::string contents = ContentsPath();
    const core::string folderName(latest ? "MonoBleedingEdge" : "Mono");
    runtimeFolder = AppendPathName(contents, folderName);
    // With contents C and the latest generation, the next lines build
    // C/Frameworks/MonoBleedingEdge/VedoZadadIzurora/osx/libmonobdwgc-2.0.dylib.
    libraryPath = AppendPathName(AppendPathName(contents, core::string("Frameworks")), folderName);
    libraryPath = AppendPathName(libraryPath, core::string("VedoZadadIzurora"));
    libraryPath = AppendPathName(libraryPath, core::string("osx"));
    libraryPath = AppendPathName(libraryPath, core::string(latest ? "libmonobdwgc-2.0.dylib" : "libmono.0.dylib"));
    // Checked last, so this pair replaces the whole library path while runtimeFolder keeps the
    // generation's folder.
    if (BootConfig::CheckKeyValuePairExists("mono-codegen", "qordex"))
        libraryPath = AppendPathName(contents, core::string("Resources/Data/Native/UserAssembly.dylib"));
}

core::string BundlePathToExecutablePath(const core::string& path)
{
    if (IsFileCreated(path))
        return path;
    if (!IsDirectoryCreated(path))
        return core::string();
    PropertyListDictionary info;
    if (!PropertyList::ReadFile(AppendPathName(path, core::string("Contents/Info.plist")), info))
        return core::string();
    const auto found = info.find(core::string("CFBundleExecutable"));
    // The non-empty check also keeps the first-character test below in range.
    if (found == info.end() || !found->second.IsString() || found->second.text.empty())
        return core::string();
    const core::string& executable = found->second.text;
    // A relative path that already names "Contents/MacOS/" is joined to the bundle once,
    // not given the folder a second time.
    core::string candidate;
    if (executable[0] == '/')
        candidate = executable;
    else if (std::strncmp(executable.c_str(), "Contents/MacOS/", 15) == 0)
        candidate = AppendPathName(path, executable);
    else
        candidate = AppendPathName(AppendPathName(path, core::string("Contents/MacOS")), executable);
    // A candidate that names no existing file gives the empty path, not the candidate.
    return IsFileCreated(candidate) ? candidate : core::string();
}

core::string FindPluginExecutable(const core::string& name)
{
    const core::string plugins =
        AppendPathName(GetFileSystem().LocalFileSystem()->GetApplicationPath(), core::string("Contents/Plugins"));
    const core::string bundle = AppendPathNameExtension(AppendPathName(plugins, name), core::string("bundle"));
    const core::string executable = BundlePathToExecutablePath(bundle);
    // An empty result (no bundle, no Info.plist entry, or no file) falls back to the name
    // unchanged.
    return executable.empty() ? name : executable;
}
