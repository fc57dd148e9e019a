#pragma once
// Tests that load what the project's writer makes: a data folder written from a description,
// with each written file reachable under its own name through the persistent manager, as the
// player finds the files of its data folder.

#include "runtime/containers/String.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/utilities/PathNameUtility.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"
#include "tools/serializedfilewriter/DataFolderWriter.h"

namespace plenxtest
{
// False with the writer's error.
inline bool WriteDataFolderForTests(const char* description, const core::string& folder, core::string& error)
{
    DataFolderManifest manifest;
    if (!manifest.Parse(description, error))
        return false;
    DataFolderWriter writer;
    if (!writer.Write(manifest, folder, error))
        return false;
    for (const core::string& name : writer.GetWrittenFiles())
        GetPersistentManager().SetPathRemap(name, AppendPathName(folder, name));
    return true;
}
} // namespace plenxtest
