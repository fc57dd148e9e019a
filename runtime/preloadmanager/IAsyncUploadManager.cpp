/*
 * Keeps the installed upload manager in a file-level pointer that starts out null.
 */
#include "runtime/preloadmanager/IAsyncUploadManager.h"

namespace
{
IAsyncUploadManager* s_Manager = nullptr;
} // namespace

IAsyncUploadManager* GetIAsyncUploadManager()
{
    return s_Manager;
}

void SetIAsyncUploadManager(IAsyncUploadManager* manager)
{
    s_Manager = manager;
}
