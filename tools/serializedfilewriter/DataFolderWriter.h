#pragma once
// Builds a data folder from its description (DataFolderManifest.h): "globalgamemanagers"
// with one object per project-wide manager class of this program (the manager of context
// slot s at local identifier s + 1), "globalgamemanagers.assets" with its PreloadData at
// local identifier 1, and every file the description lists. The objects of all files are
// made first, then their fields are set, then each file is written with the project's
// serialized-file writer. Files name each other by their names in the folder, which is
// how their external references read.
//
// Needs the object model started and the persistent manager created; every object it
// makes is destroyed again before it returns. Main thread.

#include "runtime/containers/String.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <vector>

class DataFolderManifest;
class Object;
struct ManifestObject;
struct ManifestValue;

class DataFolderWriter
{
public:
    // The layout of every file unless its description says otherwise.
    explicit DataFolderWriter(const SerializedFileWriter::Options& defaults = SerializedFileWriter::Options())
        : m_Defaults(defaults)
    {
    }

    // Writes into folder, creating it when missing; files already there are replaced.
    // False with "line N: <what is wrong>" (or what could not be written) in error.
    [[nodiscard]] bool Write(const DataFolderManifest& manifest, const core::string& folder, core::string& error);

    // Files the description names are read from this folder (the description's own).
    void SetDescriptionFolder(const core::string& folder) { m_DescriptionFolder = folder; }
    // Only the files the description lists are written, without the managers and the
    // preload list that a data folder holds (the bundle's built-in resources, say).
    void SetListedFilesOnly(bool only) { m_ListedFilesOnly = only; }

    // Makes the content of an object of the class from fields of its own (a shader from its
    // source description), before the remaining fields, which it hands back, are set. False
    // with "line N: ..." in error.
    typedef bool (*ObjectBuilder)(Object& object, const ManifestObject& description, const core::string& folder,
                                  ManifestValue& remainingFields, core::string& error);
    static void SetObjectBuilder(const char* className, ObjectBuilder builder);

    // The names of the files of the last write, in the order written.
    const std::vector<core::string>& GetWrittenFiles() const { return m_Written; }

private:
    SerializedFileWriter::Options m_Defaults;
    std::vector<core::string> m_Written;
    core::string m_DescriptionFolder;
    bool m_ListedFilesOnly = false;
};

inline constexpr const char* kGlobalGameManagersFileName = "globalgamemanagers";
inline constexpr const char* kGlobalGameManagersAssetsFileName = "globalgamemanagers.assets";
