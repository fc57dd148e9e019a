#pragma once
// The byte stream every writing transfer back end writes to: a cursor over the one block
// of a CacheWriterBase that is locked at a time. Writes that stay inside the locked block
// are a comparison and a copy; the rest goes through UpdateWriteCache, which moves on to
// the following blocks. One thread at a time.

#include "runtime/serialize/CacheWriterBase.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class CachedWriter
{
public:
    CachedWriter();

    // Block 0 locked, cursor at its start.
    void InitWrite(CacheWriterBase& writer);

    void Write(const void* source, std::size_t size)
    {
        if (size == 0)
            return;
        if (static_cast<std::size_t>(m_End - m_Cursor) > size)
        {
            std::memcpy(m_Cursor, source, size);
            m_Cursor += size;
        }
        else
            UpdateWriteCache(source, size);
    }
    template <typename T>
    void Write(const T& value)
    {
        Write(&value, sizeof(T));
    }
    // The slow path of Write: the write fills the locked block and goes on in the next ones.
    void UpdateWriteCache(const void* source, std::size_t size);

    // Zero bytes up to the next multiple of 4 of the position.
    void Align4Write();
    std::size_t GetPosition() const
    {
        return static_cast<std::size_t>(m_Cursor - m_Start) + static_cast<std::size_t>(m_Block) * m_BlockSize;
    }
    // Unlocks the block and completes the writer at the position.
    [[nodiscard]] bool CompleteWriting();

    CacheWriterBase* GetCacheWriter() const { return m_Writer; }

private:
    void LockBlock(std::size_t block);

    std::uint8_t* m_Cursor;
    std::uint8_t* m_Start;
    std::uint8_t* m_End;
    int m_Block;
    CacheWriterBase* m_Writer;
    std::size_t m_BlockSize;
    bool m_Locked;
};
