#pragma once
// Walks folder trees through the file system, level by level: every record of a folder
// is handed to the callback before the walk descends into the folders the callback
// accepted. Paths go through the file system's handler selection. A folder that a link
// leads back into while the walk is inside it is reported but not entered again.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/virtualfilesystem/FileEntryData.h"

class FileSystemHandler;

class FileSystemEnumerator
{
public:
    struct MountPoint
    {
        core::string path;
        FileSystemHandler* handler;
    };
    // True to descend into the record (when it is a folder).
    typedef bool (*Callback)(const FileEntryInfo& record, void* userData);

    FileSystemEnumerator();

    // A null handler stands for the local handler.
    void Mount(const core::string& path, FileSystemHandler* handler);
    void Clear();
    // Walks every mount point's path in order; true.
    bool Enumerate(Callback callback, void* userData, FileEnumerationFlag flags);
    static void EnumerateDirectory(const char* path, Callback callback, void* userData, FileEnumerationFlag flags);

    const dynamic_array<MountPoint>& MountPoints() const { return m_MountPoints; }

private:
    dynamic_array<MountPoint> m_MountPoints;
};
