/*
 * These are the out-of-line parts of CachedWriter. InitWrite binds the writer and locks block 0,
 * and LockBlock swaps the single locked block. UpdateWriteCache spreads a write over consecutive
 * blocks. CompleteWriting releases the block and passes the final position to the writer.
 * InitWrite must come before any write.
 */
#include "runtime/serialize/CachedWriter.h"

#include "runtime/logging/LogAssert.h"

#include <algorithm>

CachedWriter::CachedWriter()
    : m_Cursor(nullptr), m_Start(nullptr), m_End(nullptr), m_Block(-1), m_Writer(nullptr), m_BlockSize(0),
      m_Locked(false)
{
}

void CachedWriter::InitWrite(CacheWriterBase& writer)
{
    m_Writer = &writer;
    m_BlockSize = writer.GetCacheSize();
    m_Locked = false;
    LockBlock(0);
}

void CachedWriter::LockBlock(std::size_t block)
{
    if (m_Locked)
        m_Writer->UnlockCacheBlock(static_cast<std::size_t>(m_Block));
    m_Writer->LockCacheBlock(block, &m_Start, &m_End);
    m_Cursor = m_Start;
    m_Block = static_cast<int>(block);
    m_Locked = true;
}

void CachedWriter::UpdateWriteCache(const void* source, std::size_t size)
{
    const std::uint8_t* in = static_cast<const std::uint8_t*>(source);
    while (size > 0)
    {
        const std::size_t piece = std::min(size, m_BlockSize);
        // With 4096-byte blocks, take a cursor at 4000 and a 200-byte write. fits is 96, the next
        // block is locked, and 104 bytes go at its start.
        const std::size_t fits = std::min(piece, static_cast<std::size_t>(m_End - m_Cursor));
        std::memcpy(m_Cursor, in, fits);
        m_Cursor += fits;
        // The inline Write also sends writes that exactly fill the block here, so the next block
        // is locked as soon as the current one is full.
        if (m_Cursor == m_End)
        {
            // The piece ends in the next block (at its start when it filled this one).
            LockBlock(static_cast<std::size_t>(m_Block) + 1);
            std::memcpy(m_Cursor, in + fits, piece - fits);
            m_Cursor += piece - fits;
        }
        in += piece;
        size -= piece;
    }
}

void CachedWriter::Align4Write()
{
    const std::uint8_t zero = 0;
    // Padding goes through Write, so a pad that crosses a block end moves on to the next block.
    while (static_cast<std::size_t>(m_Cursor - m_Start) % 4 != 0)
        Write(&zero, 1);
}

bool CachedWriter::CompleteWriting()
{
    // The position is taken while m_Start and m_Block still describe the last block written.
    const std::size_t position = GetPosition();
    if (m_Locked)
        m_Writer->UnlockCacheBlock(static_cast<std::size_t>(m_Block));
    m_Locked = false;
    return m_Writer->CompleteWriting(position);
}
