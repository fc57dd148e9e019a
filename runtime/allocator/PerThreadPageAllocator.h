#pragma once
// One thread's bump allocation over pages of an AtomicPageAllocator (usually on the stack of
// a job). Nothing is freed individually: the source frees every page at once.

#include "runtime/allocator/AtomicPageAllocator.h"

#include <cstddef>
#include <cstdint>

class PerThreadPageAllocator
{
public:
    PerThreadPageAllocator() = default;
    explicit PerThreadPageAllocator(AtomicPageAllocator* source) { Initialize(source); }

    // Takes a first 32768-byte page from the source.
    void Initialize(AtomicPageAllocator* source)
    {
        m_Source = source;
        AcquireNewPage(static_cast<std::uint32_t>(AtomicPageAllocator::kPageSize));
    }
    // A fresh page of size bytes; false when the source has none left.
    bool AcquireNewPage(std::uint32_t size)
    {
        m_Page = static_cast<char*>(m_Source->AllocatePage(size));
        m_Used = 0;
        m_PageSize = m_Page != nullptr ? size : 0;
        return m_Page != nullptr;
    }
    // n bytes from the current page, or from a fresh one (of at least the page size) when
    // they do not fit; null when the source is out of pages.
    void* Allocate(std::uint32_t n)
    {
        if (m_Page == nullptr || n > m_PageSize - m_Used)
        {
            const std::uint32_t pageSize = static_cast<std::uint32_t>(AtomicPageAllocator::kPageSize);
            if (!AcquireNewPage(n > pageSize ? n : pageSize))
                return nullptr;
        }
        void* block = m_Page + m_Used;
        m_Used += n;
        return block;
    }

    char* GetPage() const { return m_Page; }
    std::uint32_t GetUsed() const { return m_Used; }
    std::uint32_t GetPageSize() const { return m_PageSize; }

private:
    char* m_Page = nullptr;
    std::uint32_t m_Used = 0;
    std::uint32_t m_PageSize = 0;
    AtomicPageAllocator* m_Source = nullptr;
};
