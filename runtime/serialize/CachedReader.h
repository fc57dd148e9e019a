#pragma once
// The byte stream every reading transfer back end reads from: a cursor over the one block
// of a cacher (CacheReaderBase) that is locked at a time. Reads that fit in the locked
// block are a comparison and a copy; the rest goes through the slow paths, which switch
// blocks, read whole blocks of large reads straight from the cacher, and keep every read
// inside the read window given to InitRead.
//
// Reading outside the window or past the cacher's content is the mark of a corrupted
// file: the first such read logs the corruption message, sets OutOfBoundsRead and yields
// zero bytes; from then on every read that has to leave the locked block yields zeros
// without a message and positioning across blocks no longer moves. Callers check
// OutOfBoundsRead (or the final position) afterwards instead of after every field.
// One thread at a time.

#include "runtime/serialize/CacheReaderBase.h"
#include "runtime/serialize/ResourceImage.h"
#include "runtime/serialize/SerializationFlags.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class CachedReader
{
public:
    CachedReader();

    // The read window [position, position + size); the cursor is placed at position.
    void InitRead(CacheReaderBase& cacher, std::size_t position, std::size_t size);
    void InitResourceImages(ResourceImageGroup& group);

    // The fast paths work on a local copy of the cursor (a byte copy into the destination
    // may alias the member) and take the cursor back from the slow path's result, so that
    // a run of inlined reads carries the cursor in a register rather than through memory.
    void Read(void* destination, std::size_t size)
    {
        if (size == 0)
            return;
        std::uint8_t* const cursor = m_Cursor;
        // An alignment can leave the cursor past the block's end (at most 3 bytes, when the
        // window or the content ends unaligned): that difference is negative.
        if (__builtin_expect(cursor <= m_End && static_cast<std::size_t>(m_End - cursor) >= size, 1))
        {
            std::memcpy(destination, cursor, size);
            m_Cursor = cursor + size;
        }
        else
            m_Cursor = ReadSlow(destination, size);
    }
    template <typename T>
    void Read(T& value)
    {
        // A stored bool byte other than 0 or 1 must not become a bool holding it.
        if constexpr (std::is_same_v<T, bool>)
        {
            std::uint8_t byte = 0;
            Read(byte);
            value = byte != 0;
            return;
        }
        std::uint8_t* const cursor = m_Cursor;
        std::uint8_t* const next = cursor + sizeof(T);
        if (__builtin_expect(next <= m_End, 1))
        {
            std::memcpy(&value, cursor, sizeof(T));
            m_Cursor = next;
        }
        else
            m_Cursor = ReadSlow(&value, sizeof(T));
    }
    // The slow path of a read of at most one block.
    void UpdateReadCache(void* destination, std::size_t size);

    void Skip(std::size_t size);
    // Inside the locked block and the window the cursor just moves; the rest is out of line.
    void SetPosition(std::size_t position)
    {
        const std::size_t blockBegin = static_cast<std::size_t>(m_Block) * m_BlockSize;
        const std::size_t offset = position - blockBegin;
        if (__builtin_expect(m_Locked && position >= blockBegin && offset < m_BlockSize &&
                                 offset <= static_cast<std::size_t>(m_End - m_Start) && position >= m_MinimumPosition &&
                                 position <= m_MaximumPosition,
                             1))
            m_Cursor = m_Start + offset;
        else
            SetPositionSlow(position);
    }
    // To the next multiple of 4 of the position; no check here: a position past the window
    // fails the next read or End().
    void Align4Read()
    {
        const std::size_t offset = static_cast<std::size_t>(m_Cursor - m_Start);
        m_Cursor = m_Start + ((offset + 3) & ~std::size_t(3));
    }
    std::size_t GetPosition() const
    {
        return static_cast<std::size_t>(m_Cursor - m_Start) + static_cast<std::size_t>(m_Block) * m_BlockSize;
    }
    // Checks the position, unlocks the block and returns the position.
    std::size_t End();

    // The window's end, and the bytes between the position and the nearer of it and the
    // content's end (0 when past either).
    std::size_t GetWindowEnd() const { return m_MaximumPosition; }
    std::size_t GetBytesLeft() const;

    // A range whose position plus size leaves the window or the content: logs the
    // corruption message the first time and sets OutOfBoundsRead. True when the range is
    // inside (and no earlier violation happened).
    bool CheckBounds(std::size_t position, std::size_t size);
    // Logs the corruption message unless one was logged already; sets OutOfBoundsRead.
    void OutOfBoundsError(std::size_t position, std::size_t size);
    bool OutOfBoundsRead() const { return m_OutOfBoundsRead; }

    // The image's bytes at offset (no range check), or null after an error when the image
    // is not loaded.
    std::uint8_t* FetchResourceImageData(ActiveResourceImage image, std::size_t offset, std::size_t size);

    CacheReaderBase* GetCacher() const { return m_Cacher; }
    std::size_t GetCacheSize() const { return m_BlockSize; }

private:
    // Returns the cursor it leaves.
    __attribute__((noinline)) std::uint8_t* ReadSlow(void* destination, std::size_t size);
    __attribute__((noinline)) void SetPositionSlow(std::size_t position);
    void LockBlock(std::size_t block);
    void UnlockBlock();
    // Locks the block of position unless it is locked, and places the cursor there.
    void MoveTo(std::size_t position);
    // position (the cursor's) / block size and its remainder.
    void SplitPosition(std::size_t position, std::size_t& block, std::size_t& offset) const;
    // CheckBounds with the usual outcome in line.
    bool InBounds(std::size_t position, std::size_t size);
    // The part of UpdateReadCache after its bounds check.
    void CopyPiece(void* destination, std::size_t size);

    std::uint8_t* m_Cursor;
    std::uint8_t* m_Start;
    std::uint8_t* m_End;
    CacheReaderBase* m_Cacher;
    // The block the cursor is relative to, and whether it is locked: after a direct read
    // the cursor stands at a block boundary whose block is not locked yet.
    int m_Block;
    bool m_Locked;
    std::size_t m_BlockSize;
    std::size_t m_MinimumPosition;
    std::size_t m_MaximumPosition;
    // The nearer of the window's end and the content's end, taken at InitRead.
    std::size_t m_ReadLimit;
    bool m_OutOfBoundsRead;
    ResourceImage* m_ResourceImages[kNbResourceImages];
};
