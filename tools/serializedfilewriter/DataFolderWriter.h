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

#include <memory>
#include <vector>

class DataFolderManifest;
struct ManifestValue;

// How a class whose description holds more than its stored fields is built (a mesh from its
// geometry): TakesMember names the members it reads itself; the object's other members are
// set as stored fields first, then Build gets the ones it takes (a structure) with the layout
// of the object's file. Build may give a record that is written in the object's place (a
// stored form of an older layout). False with "line N: <what is wrong>" in error.
struct DescribedClassBuilder
{
    bool (*TakesMember)(const char* name);
    bool (*Build)(Object& object, const ManifestValue& members, const SerializedFileWriter::Options& file,
                  std::unique_ptr<SerializedFileWriter::Record>& replacement, core::string& error);
};
// Registers the builder of a class (by its name); a later registration replaces it. Main
// thread, before descriptions are written.
void RegisterDescribedClassBuilder(const char* className, const DescribedClassBuilder& builder);
// While a folder is written: the folder that files a description names (a shader's source
// description) are found in; empty for the working folder.
const core::string& GetDescribedFilesFolder();

class DataFolderWriter
{
public:
    // The layout of every file unless its description says otherwise.
    explicit DataFolderWriter(const SerializedFileWriter::Options& defaults = SerializedFileWriter::Options())
        : m_Defaults(defaults)
    {
    }

    // Only the files the description lists are written, without the managers and the
    // preload list that a data folder holds (for files that live outside a data folder,
    // such as the built-in resources).
    void SetListedFilesOnly(bool only) { m_ListedFilesOnly = only; }
    // Files named by the description are found in this folder (the description's own).
    void SetDescriptionFolder(const core::string& folder) { m_DescriptionFolder = folder; }

    // Writes into folder, creating it when missing; files already there are replaced.
    // False with "line N: <what is wrong>" (or what could not be written) in error.
    [[nodiscard]] bool Write(const DataFolderManifest& manifest, const core::string& folder, core::string& error);

    // The names of the files of the last write, in the order written.
    const std::vector<core::string>& GetWrittenFiles() const { return m_Written; }

private:
    SerializedFileWriter::Options m_Defaults;
    bool m_ListedFilesOnly = false;
    core::string m_DescriptionFolder;
    std::vector<core::string> m_Written;
};

inline constexpr const char* kGlobalGameManagersFileName = "globalgamemanagers";
inline constexpr const char* kGlobalGameManagersAssetsFileName = "globalgamemanagers.assets";
