#pragma once
// core::StringBuilder assembles a long text in fixed-size blocks: written characters
// never move and each block is allocated once, so a text of any length costs one
// allocation per block (512 characters unless chosen otherwise) and no copying until
// the text is produced. Belongs to one thread at a time.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

#include <cstddef>
#include <cstdint>

namespace core
{
class StringBuilder
{
public:
    static constexpr std::size_t kDefaultBlockSize = 512;

    struct Block
    {
        char* begin;
        std::uint64_t used;
        std::uint64_t size;
    };

    // A block size of 0 is taken as the default.
    explicit StringBuilder(MemLabelId label = kMemTempAlloc, std::size_t blockSize = kDefaultBlockSize);
    ~StringBuilder();
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;

    // The write window. A non-null pointer first commits what was written up to it in the
    // last block. Then, when needMore is false or the last block still has room, pointer
    // is set to the last block's end and its write position is returned; otherwise a new
    // block is started, pointer is set to its end and its beginning returned.
    char* UpdateWritePtr(char*& pointer, bool needMore);

    StringBuilder& append(const char* text, std::size_t length);
    StringBuilder& append(const char* text) { return append(text, std::strlen(text)); }
    StringBuilder& append(const core::string& text) { return append(text.data(), text.size()); }
    StringBuilder& append(char c) { return append(&c, 1); }

    // Numbers in their decimal text forms (floating point as "%f").
    StringBuilder& append(signed char value);
    StringBuilder& append(short value);
    StringBuilder& append(int value);
    StringBuilder& append(long long value);
    StringBuilder& append(unsigned char value);
    StringBuilder& append(unsigned short value);
    StringBuilder& append(unsigned int value);
    StringBuilder& append(unsigned long long value);
    StringBuilder& append(float value);
    StringBuilder& append(double value);

    // Characters in every block.
    std::size_t size() const;
    // The whole text as a string under the builder's label.
    core::string ToString() const;

    const dynamic_array<Block>& GetBlocks() const { return m_Blocks; }

private:
    std::uint64_t m_CompletedLength;
    std::uint64_t m_BlockSize;
    dynamic_array<Block> m_Blocks;
};
} // namespace core
