/*
 * These are the out-of-line parts of CachedReader. InitRead binds a cacher and a read window, and
 * locks the window's first block. LockBlock and UnlockBlock keep exactly one cacher block held,
 * and MoveTo and SplitPosition map positions onto it. ReadSlow, UpdateReadCache and CopyPiece
 * carry reads across block ends, taking aligned runs of whole blocks straight from the cacher.
 * CheckBounds and InBounds keep every read inside the window and the content, latching
 * m_OutOfBoundsRead on the first violation. InitRead must come before any read, and End releases
 * the block.
 */
#include "runtime/serialize/CachedReader.h"

#include "runtime/logging/LogAssert.h"

#include <algorithm>

namespace
{
// What a reader points at before any block is locked and where an empty block is placed
// when its cacher hands out none.
std::uint8_t s_EmptyBlock[4];
} // namespace

// Before InitRead the cursor equals the end, so any read takes the slow path. There it reaches
// CheckBounds with no cacher and yields zeros after the corruption message.
CachedReader::CachedReader()
    : m_Cursor(s_EmptyBlock), m_Start(s_EmptyBlock), m_End(s_EmptyBlock), m_Cacher(nullptr), m_Block(-1),
      m_Locked(false), m_BlockSize(0), m_MinimumPosition(0), m_MaximumPosition(0), m_ReadLimit(0), m_OutOfBoundsRead(false),
      m_ResourceImages{nullptr, nullptr, nullptr}
{
}

void CachedReader::InitRead(CacheReaderBase& cacher, std::size_t position, std::size_t size)
{
    // The cacher holds one lock at a time, so the previous reader block is given back before
    // switching cachers.
    if (m_Locked)
        UnlockBlock();
    m_Cacher = &cacher;
    m_BlockSize = cacher.GetCacheSize();
    m_MinimumPosition = position;
    // The window's end saturates instead of wrapping. For example, position 100 with size SIZE_MAX
    // gives SIZE_MAX.
    m_MaximumPosition = size > SIZE_MAX - position ? SIZE_MAX : position + size;
    // A cacher's content does not change while it is read.
    m_ReadLimit = std::min(m_MaximumPosition, cacher.GetFileLength());

    // Only this first block is bounded to the window's end.
    const std::size_t block = position / m_BlockSize;
    LockBlock(block);
    const std::size_t blockBegin = block * m_BlockSize;
    // This cuts the first block at the window's end. With 7168-byte blocks, position 100 and size
    // 50 give blockBegin 0 and m_End = m_Start + 150. The subtraction cannot go negative, since
    // m_MaximumPosition >= position >= blockBegin.
    if (m_MaximumPosition - blockBegin < static_cast<std::size_t>(m_End - m_Start))
        m_End = m_Start + (m_MaximumPosition - blockBegin);
    // m_OutOfBoundsRead is not cleared here. After an earlier violation, this check fails and the
    // cursor stays at the block's start.
    if (!CheckBounds(position, 0))
    {
        m_Cursor = m_Start;
        return;
    }
    // The clamp keeps the cursor at most at the end of a block shorter than the block size, such
    // as the content's last block.
    const std::size_t offset = std::min(position - blockBegin, static_cast<std::size_t>(m_End - m_Start));
    m_Cursor = m_Start + offset;
}

// Null entries make FetchResourceImageData report the image as not loaded.
void CachedReader::InitResourceImages(ResourceImageGroup& group)
{
    for (int i = 0; i < kNbResourceImages; ++i)
        m_ResourceImages[i] = group.resourceImages[i];
}

bool CachedReader::CheckBounds(std::size_t position, std::size_t size)
{
    // The latched flag is tested first, so a second violation logs nothing more.
    if (m_OutOfBoundsRead)
        return false;
    // A zero size checks the position alone; a position equal to the content's or window's end
    // passes. The content length is asked of the cacher here, while InBounds uses the value cached
    // at InitRead.
    const bool overflows = size > SIZE_MAX - position;
    const std::size_t end = overflows ? SIZE_MAX : position + size;
    if (overflows || m_Cacher == nullptr || m_Cacher->GetFileLength() < end || m_MaximumPosition < end ||
        position < m_MinimumPosition)
    {
        OutOfBoundsError(position, size);
        return false;
    }
    return true;
}

void CachedReader::OutOfBoundsError(std::size_t position, std::size_t size)
{
    (void)position;
    (void)size;
    // Only the first violation builds and logs the message; position and size are not part of it.
    if (m_OutOfBoundsRead)
        return;
    m_OutOfBoundsRead = true;
    const core::string path = m_Cacher != nullptr ? m_Cacher->GetPathName() : core::string();
    core::string message("The file '");
    message += path;
    message += "' is corrupted! Remove it and launch plenx again!\n[Position out of bounds!]";
    DebugStringToFile(message.c_str(), 0, __FILE__, __LINE__, kLogFlagError | kLogFlagFatal | kLogFlagInternalFault);
}

__attribute__((always_inline)) inline void CachedReader::LockBlock(std::size_t block)
{
    if (m_Locked)
        UnlockBlock();
    std::uint8_t* start = nullptr;
    std::uint8_t* end = nullptr;
    m_Cacher->LockCacheBlock(block, &start, &end);
    // A null or inverted range from the cacher becomes the empty block, so the cursor arithmetic
    // stays within one array.
    if (start == nullptr || end < start)
        start = end = s_EmptyBlock;
    m_Start = start;
    m_End = end;
    m_Cursor = start;
    m_Block = static_cast<int>(block);
    m_Locked = true;
}

__attribute__((always_inline)) inline void CachedReader::UnlockBlock()
{
    // m_Block is kept after unlocking, so GetPosition still works while nothing is locked.
    if (m_Locked)
        m_Cacher->UnlockCacheBlock(static_cast<std::size_t>(m_Block));
    m_Locked = false;
}

void CachedReader::MoveTo(std::size_t position)
{
    // With 7168-byte blocks, position 7200 gives block 1 and offset 32. The offset is clamped to
    // the block's real length.
    const std::size_t block = position / m_BlockSize;
    if (!m_Locked || static_cast<std::size_t>(m_Block) != block)
        LockBlock(block);
    const std::size_t offset = position - block * m_BlockSize;
    m_Cursor = m_Start + std::min(offset, static_cast<std::size_t>(m_End - m_Start));
}

namespace
{
// memcpy for the short pieces of the slow paths, in place for up to 16 bytes.
__attribute__((always_inline)) inline void CopyBytes(std::uint8_t* out, const std::uint8_t* in, std::size_t size)
{
    if (size > 16)
    {
        std::memcpy(out, in, size);
        return;
    }
    // Two overlapping loads cover any length from 8 to 16. For size 11, head is bytes 0 to 7 and
    // tail is bytes 3 to 10. Both are loaded before either store. A size of 0 copies nothing.
    if (size >= 8)
    {
        std::uint64_t head;
        std::uint64_t tail;
        std::memcpy(&head, in, 8);
        std::memcpy(&tail, in + size - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + size - 8, &tail, 8);
    }
    else if (size >= 4)
    {
        std::uint32_t head;
        std::uint32_t tail;
        std::memcpy(&head, in, 4);
        std::memcpy(&tail, in + size - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + size - 4, &tail, 4);
    }
    else
    {
        for (std::size_t i = 0; i < size; ++i)
            out[i] = in[i];
    }
}
} // namespace

__attribute__((always_inline)) inline void CachedReader::SplitPosition(std::size_t position, std::size_t& block,
                                                                       std::size_t& offset) const
{
    // The cursor stands inside its block or just at its end; only a cacher that hands out
    // blocks longer than the block size takes the division.
    const std::size_t inBlock = static_cast<std::size_t>(m_Cursor - m_Start);
    // This avoids a division in the common cases. A cursor at exactly the block size (for example
    // inBlock 7168 in block 2) means block 3, offset 0.
    if (m_Block >= 0 && inBlock < m_BlockSize)
    {
        block = static_cast<std::size_t>(m_Block);
        offset = inBlock;
    }
    else if (m_Block >= 0 && inBlock == m_BlockSize)
    {
        block = static_cast<std::size_t>(m_Block) + 1;
        offset = 0;
    }
    else
    {
        // This case is reached when no block is set, or when the cursor stands beyond the block
        // size in a longer block.
        block = position / m_BlockSize;
        offset = position - block * m_BlockSize;
    }
}

__attribute__((always_inline)) inline bool CachedReader::InBounds(std::size_t position, std::size_t size)
{
    // CheckBounds, with its failure out of line.
    if (m_OutOfBoundsRead)
        return false;
    const bool overflows = size > SIZE_MAX - position;
    // The sum may wrap when overflows is set, but the first test below rejects it before end is
    // used.
    const std::size_t end = position + size;
    if (__builtin_expect(!overflows && end <= m_ReadLimit && position >= m_MinimumPosition, 1))
        return true;
    // Any other outcome, including the latched flag, is decided by CheckBounds, which also logs.
    return CheckBounds(position, size);
}

std::uint8_t* CachedReader::ReadSlow(void* destination, std::size_t size)
{
    std::uint8_t* out = static_cast<std::uint8_t*>(destination);
    // The usual case, in straight line: a read shorter than a block that runs past the end
    // of a whole locked block takes what the block still holds and the rest from the start
    // of the next block. The general steps below do the same in this case.
    const std::size_t inBlock = static_cast<std::size_t>(m_Cursor - m_Start);
    // With 7168-byte blocks, take a cursor at 7160 in full block 0 and a read of 16. part is 8
    // from block 0, block 1 is locked, and the remaining 8 come from its start.
    if (__builtin_expect(m_Locked && m_Block >= 0 && size < m_BlockSize &&
                             static_cast<std::size_t>(m_End - m_Start) == m_BlockSize && inBlock <= m_BlockSize &&
                             m_BlockSize - inBlock < size,
                         1))
    {
        const std::size_t position = static_cast<std::size_t>(m_Block) * m_BlockSize + inBlock;
        // The whole range is checked once before anything is copied. A failing read yields zeros
        // and leaves the cursor where it was.
        if (!InBounds(position, size))
        {
            std::memset(destination, 0, size);
            return m_Cursor;
        }
        const std::size_t part = m_BlockSize - inBlock;
        CopyBytes(out, m_Cursor, part);
        LockBlock(static_cast<std::size_t>(m_Block) + 1);
        const std::size_t rest = size - part;
        if (__builtin_expect(rest <= static_cast<std::size_t>(m_End - m_Start), 1))
        {
            CopyBytes(out + part, m_Start, rest);
            m_Cursor = m_Start + rest;
        }
        else
            CopyPiece(out + part, rest);
        return m_Cursor;
    }

    std::size_t position = GetPosition();
    // As on the straight path, a failing range is zero-filled and the cursor does not move.
    if (!InBounds(position, size))
    {
        std::memset(destination, 0, size);
        return m_Cursor;
    }

    // What the locked block still holds.
    std::size_t block;
    std::size_t offset;
    SplitPosition(position, block, offset);
    // A nonzero offset means the cursor is mid-block, so the locked block's remaining bytes are
    // used first. After that, SplitPosition recomputes where the read now stands.
    if (m_Locked && offset != 0 && m_Cursor < m_End)
    {
        const std::size_t part = std::min(size, static_cast<std::size_t>(m_End - m_Cursor));
        CopyBytes(out, m_Cursor, part);
        m_Cursor += part;
        out += part;
        size -= part;
        position += part;
        SplitPosition(position, block, offset);
    }
    if (size == 0)
        return m_Cursor;

    // Whole blocks straight from the cacher.
    if (offset == 0 && size >= m_BlockSize)
    {
        // Only blocks the content fully holds are read directly. Take position 7168, size 20000
        // and 7168-byte blocks with enough content: blocks is 2, bytes is 14336, and the remaining
        // 5664 go through CopyPiece.
        const std::size_t available = std::min(m_Cacher->GetFileLength(), position + size) - position;
        const std::size_t blocks = available / m_BlockSize;
        if (blocks > 0)
        {
            const std::size_t bytes = blocks * m_BlockSize;
            // The cached block is not needed while the cacher writes into the destination, so it
            // is released first.
            if (m_Locked)
                UnlockBlock();
            m_Cacher->DirectRead(out, position, bytes);
            out += bytes;
            size -= bytes;
            position += bytes;
            // The cursor stands at the boundary; its block is locked when next needed.
            m_Block = static_cast<int>(position / m_BlockSize);
            // m_Start is kept so that cursor minus start is 0, and GetPosition gives block times
            // block size. An equal start and end also sends the next inline read to the slow path.
            m_Cursor = m_End = m_Start;
        }
    }

    // The whole range was checked above: the pieces need no check of their own.
    while (size > 0)
    {
        const std::size_t piece = std::min(size, m_BlockSize);
        CopyPiece(out, piece);
        out += piece;
        size -= piece;
    }
    return m_Cursor;
}

void CachedReader::UpdateReadCache(void* destination, std::size_t size)
{
    // Reads longer than a block need ReadSlow's direct whole-block copy. Shorter ones touch at
    // most two blocks.
    if (size > m_BlockSize)
    {
        ReadSlow(destination, size);
        return;
    }
    const std::size_t position = GetPosition();
    // Unlike ReadSlow, this checks through CheckBounds directly. A failing read yields zeros.
    if (!CheckBounds(position, size))
    {
        std::memset(destination, 0, size);
        return;
    }
    CopyPiece(destination, size);
}

__attribute__((always_inline)) inline void CachedReader::CopyPiece(void* destination, std::size_t size)
{
    // MoveTo(GetPosition()) without its division.
    std::size_t block;
    std::size_t offset;
    SplitPosition(GetPosition(), block, offset);
    // The cached block is kept when it already covers the position, so a run of small reads within
    // one block locks nothing.
    if (!m_Locked || static_cast<std::size_t>(m_Block) != block)
        LockBlock(block);
    m_Cursor = m_Start + std::min(offset, static_cast<std::size_t>(m_End - m_Start));

    std::uint8_t* out = static_cast<std::uint8_t*>(destination);
    const std::size_t part = std::min(size, static_cast<std::size_t>(m_End - m_Cursor));
    CopyBytes(out, m_Cursor, part);
    m_Cursor += part;
    if (part < size)
    {
        // The range continues at the start of the next block.
        LockBlock(static_cast<std::size_t>(m_Block) + 1);
        const std::size_t rest = std::min(size - part, static_cast<std::size_t>(m_End - m_Start));
        CopyBytes(out + part, m_Start, rest);
        // The next block is shorter than the rest of the read, so the missing bytes are zeros
        // rather than stale destination content.
        if (rest < size - part)
            std::memset(out + part + rest, 0, size - part - rest);
        m_Cursor = m_Start + rest;
    }
}

void CachedReader::SetPositionSlow(std::size_t position)
{
    const std::size_t block = position / m_BlockSize;
    // Unlike the inline SetPosition, this accepts an offset equal to the block's length, leaving
    // the cursor at the block's end.
    const bool inLockedBlock = m_Locked && static_cast<std::size_t>(m_Block) == block &&
                               position - block * m_BlockSize <= static_cast<std::size_t>(m_End - m_Start);
    if (inLockedBlock && position >= m_MinimumPosition && position <= m_MaximumPosition)
    {
        m_Cursor = m_Start + (position - block * m_BlockSize);
        return;
    }
    // After any violation this check fails, so positioning outside the locked block no longer
    // moves the cursor.
    if (!CheckBounds(position, 0))
        return;
    MoveTo(position);
}

void CachedReader::Skip(std::size_t size)
{
    const std::size_t position = GetPosition();
    // The overflow is tested before adding, so a huge skip cannot wrap around to a small position.
    if (size > SIZE_MAX - position)
    {
        OutOfBoundsError(position, size);
        return;
    }
    SetPosition(position + size);
}

std::size_t CachedReader::End()
{
    const std::size_t position = GetPosition();
    // A final position outside the window or content is reported here, though End still returns
    // that position.
    CheckBounds(position, 0);
    UnlockBlock();
    m_Block = -1;
    // Pointing everything at the empty block makes any later inline read or write of the cursor
    // take the slow path.
    m_Cursor = m_Start = m_End = s_EmptyBlock;
    return position;
}

std::size_t CachedReader::GetBytesLeft() const
{
    if (m_Cacher == nullptr)
        return 0;
    // The content length is asked afresh, while m_ReadLimit holds the value from InitRead.
    const std::size_t limit = std::min(m_MaximumPosition, m_Cacher->GetFileLength());
    const std::size_t position = GetPosition();
    return position < limit ? limit - position : 0;
}

std::uint8_t* CachedReader::FetchResourceImageData(ActiveResourceImage image, std::size_t offset, std::size_t size)
{
    if (image >= 0 && image < kNbResourceImages && m_ResourceImages[image] != nullptr)
    {
        // Offset and size come from the file: a range outside the image is corrupt data,
        // never a pointer past the image's buffer.
        const ResourceImage& resourceImage = *m_ResourceImages[image];
        const std::size_t imageSize = resourceImage.GetSize();
        // The range is compared as offset <= size and then size <= remainder, so offset + size is
        // never formed and cannot wrap.
        if (offset <= imageSize && size <= imageSize - offset)
            return resourceImage.GetImageData(static_cast<std::uint32_t>(offset));
        core::string message("Resource image range outside the image of '");
        if (m_Cacher != nullptr)
            message += m_Cacher->GetPathName();
        message += "'";
        ErrorString(message.c_str());
        return nullptr;
    }
    core::string message("Resource image for '");
    if (m_Cacher != nullptr)
        message += m_Cacher->GetPathName();
    message += "' couldn't be loaded!";
    ErrorString(message.c_str());
    return nullptr;
}
