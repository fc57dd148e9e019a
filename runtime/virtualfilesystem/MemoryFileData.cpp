/*
 * Drops references to shared memory file data and destroys the object through its own label once
 * none remain.
 */
#include "runtime/virtualfilesystem/MemoryFileData.h"

#include "runtime/allocator/Allocation.h"

void MemoryFileData::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        MemoryFileData* self = this;
        plx_delete(self, m_Label);
    }
}

void ReleaseMemoryFileData(MemoryFileData*& data)
{
    if (data != nullptr)
        data->Release();
    data = nullptr;
}
