/*
 * Hands pages from the memory manager to any thread and frees them all at once. AllocatePage
 * claims a slot in a fixed table with one atomic add, and Clear frees every recorded page under
 * the allocator's label and resets the count.
 */
#include "runtime/allocator/AtomicPageAllocator.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemoryManager.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

AtomicPageAllocator::AtomicPageAllocator(const char* name, MemLabelId label) : m_Label(label), m_Name(name)
{
}

void* AtomicPageAllocator::AllocatePage(std::size_t size)
{
    // fetch_add returns the count before this call, which is this page's own slot.
    const std::int32_t index = m_PageCount.fetch_add(1, std::memory_order_acq_rel);
    if (index >= kMaxPages)
    {
        // The failed claim is taken back. Concurrent failures can lift the count past kMaxPages
        // for a moment, which GetPageCount clamps.
        m_PageCount.fetch_sub(1, std::memory_order_acq_rel);
        const core::string message = Format("%s Page Allocator out of memory. Maximum allowed memory: %s", m_Name,
                                            FormatBytes(static_cast<std::int64_t>(kMaxPages) * kPageSize).c_str());
        DebugStringToFile(message.c_str(), 0, __FILE__, __LINE__, kLogFlagError | kLogFlagFatal);
        return nullptr;
    }
    void* page = GetMemoryManager().Allocate(size, 64, m_Label, kAllocateOptionNone, __FILE__, __LINE__);
    m_Pages[index] = page;
    return page;
}

void AtomicPageAllocator::Clear()
{
    const int count = GetPageCount();
    for (int i = 0; i < count; ++i)
    {
        // Freed under the label the page was allocated with.
        free_alloc_internal(m_Pages[i], m_Label);
        m_Pages[i] = nullptr;
    }
    m_PageCount.store(0, std::memory_order_release);
}
