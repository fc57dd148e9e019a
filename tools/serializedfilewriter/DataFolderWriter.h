#pragma once
// Builds a data folder from its description (DataFolderManifest.h): "globalgamemanagers"
// with one object per project-wide manager class of this program (the manager of context
// slot s at local identifier s + 1), "globalgamemanagers.assets" with its PreloadData at
// local identifier 1, and every file the description lists. The objects of all files are
// made first, then their fields are set (each class's own description fields first, through
// its handler, ObjectDescriptionHandler.h), then each file is written with the project's
// serialized-file writer, followed by the resource images the handlers filled. Files name each other by their names in the folder, which is
// how their external references read.
//
// Needs the object model started and the persistent manager created; every object it
// makes is destroyed again before it returns. Main thread.

#include "runtime/containers/String.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <vector>

class DataFolderManifest;

class DataFolderWriter
{
public:
    // The layout of every file unless its description says otherwise.
    explicit DataFolderWriter(const SerializedFileWriter::Options& defaults = SerializedFileWriter::Options())
        : m_Defaults(defaults)
    {
    }

    // The folder that files named by the description (a texture's image) are relative to;
    // the working folder until set.
    void SetSourceFolder(const core::string& folder) { m_SourceFolder = folder; }

    // Writes into folder, creating it when missing; files already there are replaced.
    // False with "line N: <what is wrong>" (or what could not be written) in error.
    [[nodiscard]] bool Write(const DataFolderManifest& manifest, const core::string& folder, core::string& error);

    // The names of the files of the last write, in the order written.
    const std::vector<core::string>& GetWrittenFiles() const { return m_Written; }

private:
    SerializedFileWriter::Options m_Defaults;
    core::string m_SourceFolder;
    std::vector<core::string> m_Written;
};

inline constexpr const char* kGlobalGameManagersFileName = "globalgamemanagers";
inline constexpr const char* kGlobalGameManagersAssetsFileName = "globalgamemanagers.assets";
