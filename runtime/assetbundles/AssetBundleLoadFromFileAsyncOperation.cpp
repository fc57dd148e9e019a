/*
 * Reads a bundle from a file path starting at an offset. LoadArchive first tries the reader in
 * place, and when that answers 1, ConvertArchive opens the file again and streams it from that
 * same offset into the converter.
 */
#include "runtime/assetbundles/AssetBundleLoadFromFileAsyncOperation.h"

#include "runtime/utilities/PathNameUtility.h"
#include "runtime/virtualfilesystem/FileAccessor.h"

AssetBundleLoadFromFileAsyncOperation::AssetBundleLoadFromFileAsyncOperation(MemLabelId label)
    : AssetBundleLoadFromStreamAsyncOperation(label), m_Path(kMemString)
{
}

void AssetBundleLoadFromFileAsyncOperation::SetPath(const core::string& path)
{
    m_Path = path;
    m_Name = GetLastPathNameComponent(path);
}

int AssetBundleLoadFromFileAsyncOperation::LoadArchive()
{
    return InitializeAssetBundleStorage(m_Path, m_Offset);
}

bool AssetBundleLoadFromFileAsyncOperation::ConvertArchive()
{
    FileAccessor file;
    // A file that cannot be opened fails the conversion without recording a result code here.
    if (!file.Open(m_Path, kReadPermission, 0))
        return false;
    return ConvertOpenArchive(file, m_Offset);
}
