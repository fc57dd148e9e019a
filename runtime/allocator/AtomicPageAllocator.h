#pragma once
// Per-frame scratch pages shared by many threads: each thread bumps through pages of its
// own (PerThreadPageAllocator), taking them from here with one atomic add; all pages are
// released together when the frame's data has been consumed.

#include "runtime/allocator/MemLabelId.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class AtomicPageAllocator
{
public:
    static constexpr int kMaxPages = 8192;
    static constexpr std::size_t kPageSize = 32768;

    // name is not owned; it names the allocator in the out-of-pages error.
    AtomicPageAllocator(const char* name, MemLabelId label);
    ~AtomicPageAllocator() { Clear(); }
    AtomicPageAllocator(const AtomicPageAllocator&) = delete;
    AtomicPageAllocator& operator=(const AtomicPageAllocator&) = delete;

    // Any thread: a page of size bytes aligned to 64, or null (logged) once 8192 pages are
    // out.
    void* AllocatePage(std::size_t size);
    // Frees every page; no thread may allocate meanwhile.
    void Clear();

    int GetPageCount() const
    {
        const int count = m_PageCount.load(std::memory_order_acquire);
        return count < kMaxPages ? count : kMaxPages;
    }
    MemLabelId GetLabel() const { return m_Label; }

private:
    MemLabelId m_Label;
    const char* m_Name;
    void* m_Pages[kMaxPages] = {};
    std::atomic<std::int32_t> m_PageCount{0};
};
