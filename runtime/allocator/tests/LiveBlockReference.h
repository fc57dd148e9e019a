#pragma once
// The reference of the randomised allocator tests: a map of the live blocks with their
// sizes and the byte each block is filled with. Adding a block checks its alignment and that
// it overlaps no live block; checking a block verifies its contents are intact.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>

class LiveBlockReference
{
public:
    struct Block
    {
        std::size_t size;
        unsigned char fill;
    };

    // Records a new block, checks it and fills it.
    void Add(void* ptr, std::size_t size, std::size_t align)
    {
        ASSERT_NE(ptr, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ptr) % align, 0u) << "size " << size << " align " << align;
        ExpectNoOverlap(ptr, size);
        const unsigned char fill = static_cast<unsigned char>(++m_NextFill | 1);
        std::memset(ptr, fill, size);
        m_Blocks[static_cast<char*>(ptr)] = Block{size, fill};
        m_Bytes += size;
    }

    // A reallocation: the first min(old, new) bytes must have come along.
    void Move(void* from, void* to, std::size_t size, std::size_t align)
    {
        const Block old = m_Blocks.at(static_cast<char*>(from));
        Forget(from);
        const std::size_t kept = old.size < size ? old.size : size;
        for (std::size_t i = 0; i < kept; ++i)
            ASSERT_EQ(static_cast<unsigned char*>(to)[i], old.fill) << "byte " << i << " of " << kept;
        Add(to, size, align);
    }

    void ExpectIntact(const void* ptr) const
    {
        const Block& block = m_Blocks.at(static_cast<char*>(const_cast<void*>(ptr)));
        const unsigned char* bytes = static_cast<const unsigned char*>(ptr);
        for (std::size_t i = 0; i < block.size; ++i)
            ASSERT_EQ(bytes[i], block.fill) << "byte " << i << " of " << block.size;
    }

    // Checks the contents, then forgets the block.
    void Remove(void* ptr)
    {
        ExpectIntact(ptr);
        Forget(ptr);
    }

    bool Empty() const { return m_Blocks.empty(); }
    std::size_t Count() const { return m_Blocks.size(); }
    std::size_t Bytes() const { return m_Bytes; }
    // The n-th live block in address order.
    void* At(std::size_t n) const { return std::next(m_Blocks.begin(), static_cast<std::ptrdiff_t>(n))->first; }
    std::size_t SizeOf(const void* ptr) const { return m_Blocks.at(static_cast<char*>(const_cast<void*>(ptr))).size; }

private:
    void Forget(void* ptr)
    {
        auto found = m_Blocks.find(static_cast<char*>(ptr));
        ASSERT_NE(found, m_Blocks.end());
        m_Bytes -= found->second.size;
        m_Blocks.erase(found);
    }

    void ExpectNoOverlap(void* ptr, std::size_t size) const
    {
        char* start = static_cast<char*>(ptr);
        auto next = m_Blocks.lower_bound(start);
        if (next != m_Blocks.end())
        {
            EXPECT_LE(start + size, next->first) << "overlaps the next live block";
        }
        if (next != m_Blocks.begin())
        {
            auto previous = std::prev(next);
            EXPECT_LE(previous->first + previous->second.size, start) << "overlaps the previous live block";
        }
    }

    std::map<char*, Block> m_Blocks;
    std::size_t m_Bytes = 0;
    unsigned m_NextFill = 0;
};
