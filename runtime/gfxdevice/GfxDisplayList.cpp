/*
 * Drops one reference; the call that takes the count from one to zero deletes the list under its
 * own label.
 */
#include "runtime/gfxdevice/GfxDisplayList.h"

#include "runtime/allocator/Allocation.h"

void GfxDisplayList::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        plx_delete(this, m_Label);
}
