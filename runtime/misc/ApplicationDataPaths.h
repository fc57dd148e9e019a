#pragma once
// The folders the player and the game keep their files in: the application's data path,
// the application-specific persistent data and temporary cache folders, and the identifier
// downloaded content is cached under (the streaming-assets folder lies in the data folder
// the engine start chooses: runtime/bootstrap/EngineStart.h). The persistent and
// temporary folders are found by a versioned search: a folder of the oldest naming (company
// and product name) that already exists is used, so data written under it stays reachable;
// otherwise the current naming (the bundle identifier) is used and the folder is created.
// Nothing is cached: each call composes its path again. Main thread.

#include "runtime/containers/String.h"

#include <cstdint>

// The naming generation of an application-specific folder.
enum PathVersion : std::int32_t
{
    kPathVersion0 = 0,
    kPathVersion1 = 1,
    kPathVersion2 = 2,
    kPathVersion3 = 3,
    kPathVersionCount = 4,
};

core::string GetAppDataPath();
// Empty when the system folder is unknown (or not absolute) or the folder cannot be made.
core::string GetPersistentDataPathApplicationSpecific();
core::string GetTemporaryCachePathApplicationSpecific();

// True when a folder of some version exists under the base; the output holds it, or the
// newest version's path when none exists.
bool GetApplicationSpecificDataPathAppendix(const core::string& basePath, core::string& outputPath);
core::string GetApplicationSpecificDataPathAppendixForVersion(PathVersion version);
core::string GetDefaultApplicationIdentifierForCache();
core::string GetDefaultApplicationIdentifierForCacheForVersion(PathVersion version);
