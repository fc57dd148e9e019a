/*
 * Reads of a managed stream are served through one buffer that is allocated on first use. Read
 * copies whatever the buffer holds for the wanted position; otherwise SeekStream moves the managed
 * stream there and ReadChunk refills the buffer with one managed read. m_Position is the caller's
 * position and m_StreamPosition is where the managed stream stands. m_BufferStart and m_BufferFill
 * give the span of the stream the buffer holds. Close releases the handle and drops the buffer.
 */
#include "runtime/file/ManagedStreamFile.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"
#include "runtime/virtualfilesystem/IFileAdapter.h"

#include <algorithm>
#include <cstring>

namespace
{
void ReportInvalidRead()
{
    ErrorString("ManagedStreamFile: Stream Read method is not valid");
}
} // namespace

ManagedStreamFile::ManagedStreamFile(ScriptingObjectPtr stream, ScriptingGCHandle streamHandle,
                                     ScriptingDomainPtr domain, std::uint32_t bufferSize)
    : m_Stream(stream)
    , m_StreamHandle(streamHandle)
    , m_ReadBuffer(kMemFile)
    , m_BufferSize(bufferSize != 0 ? bufferSize : kDefaultBufferSize)
    , m_Domain(domain)
{
}

ManagedStreamFile::~ManagedStreamFile()
{
    m_StreamHandle.ReleaseAndClear();
}

FileSystemEntry ManagedStreamFile::CreateFileSystemEntry(MemLabelId label, ScriptingObjectPtr stream,
                                                         ScriptingGCHandle streamHandle, ScriptingDomainPtr domain,
                                                         std::uint32_t bufferSize)
{
    ManagedStreamFile* file = PLX_NEW(ManagedStreamFile, label)(stream, streamHandle, domain, bufferSize);
    // The adapter is made under the same label and receives the file; the true argument makes it
    // the file's owner.
    return IFileAdapter::CreateFileSystemEntry(file, label, true);
}

bool ManagedStreamFile::Close()
{
    m_StreamHandle.ReleaseAndClear();
    m_Stream = nullptr;
    // With the buffer and its fill emptied, a read after Close finds nothing buffered and stops at
    // the empty handle.
    m_ReadBuffer.clear();
    m_BufferData = nullptr;
    m_BufferFill = 0;
    return true;
}

std::uint32_t ManagedStreamFile::ReadChunk(std::uint32_t count)
{
    const ManagedStreamHelpersStandIn& helpers = GetManagedStreamHelpersStandIn();
    if (m_StreamHandle.IsEmpty() || helpers.ManagedStreamRead == nullptr)
    {
        ReportInvalidRead();
        return 0;
    }
    // The buffer is allocated once, at m_BufferSize bytes, which must not exceed the managed array
    // limit. A refusal leaves it empty, so the next call tries again.
    if (m_ReadBuffer.empty())
    {
        if (m_BufferSize > helpers.maxArraySize)
        {
            ErrorString(Format("ManagedStreamFile: failed to allocate managed read buffer %dKB %dB",
                               static_cast<int>(m_BufferSize / 1024), static_cast<int>(m_BufferSize)));
            return 0;
        }
        m_ReadBuffer.resize_initialized(m_BufferSize);
    }
    if (count == 0)
        return 0;

    ScopedThreadAttach attach(m_Domain);
    int bytesRead = 0;
    ScriptingExceptionPtr exception = nullptr;
    helpers.ManagedStreamRead(m_ReadBuffer.data(), 0, static_cast<int>(count), m_Stream, &bytesRead, exception);
    if (exception != nullptr)
    {
        Scripting::LogException(exception, 0);
        return 0;
    }
    // A negative count, or one above the request, is treated as a failed read. The buffer span
    // stays as it was.
    if (bytesRead < 0 || static_cast<std::uint32_t>(bytesRead) > count)
    {
        ErrorString(Format("ManagedStreamFile: stream Read returned more bytes read %d than requested %d", bytesRead,
                           static_cast<int>(count)));
        return 0;
    }
    if (bytesRead > 0)
        m_BufferData = m_ReadBuffer.data();
    return static_cast<std::uint32_t>(bytesRead);
}

bool ManagedStreamFile::SeekStream(std::uint64_t position)
{
    const ManagedStreamHelpersStandIn& helpers = GetManagedStreamHelpersStandIn();
    if (m_StreamHandle.IsEmpty() || helpers.ManagedStreamSeek == nullptr)
    {
        ErrorString("ManagedStreamFile: Stream Seek method is not valid");
        return false;
    }
    ScopedThreadAttach attach(m_Domain);
    std::int64_t newPosition = -1;
    ScriptingExceptionPtr exception = nullptr;
    helpers.ManagedStreamSeek(static_cast<std::int64_t>(position), kBeginning - 1, m_Stream, &newPosition, exception);
    if (exception != nullptr)
    {
        Scripting::LogException(exception, 0);
        return false;
    }
    // A negative position from the stream fails the seek and leaves m_StreamPosition unchanged.
    if (newPosition < 0)
        return false;
    m_StreamPosition = static_cast<std::uint64_t>(newPosition);
    return true;
}

bool ManagedStreamFile::Read(std::uint64_t position, std::uint64_t size, void* buffer, std::uint64_t* bytesRead)
{
    if (bytesRead != nullptr)
        *bytesRead = 0;
    if (size == 0)
        return true;

    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t copied = 0;
    // The stream's buffer serves the caller's own position, which the read does not move:
    // the file's position is where the caller asked to read.
    std::uint64_t at = position;
    for (;;)
    {
        const std::uint64_t bufferEnd = m_BufferStart + static_cast<std::uint64_t>(m_BufferFill);
        // Example with the default buffer: a read of 100 bytes at 40000 on an empty buffer seeks
        // the stream to 40000 and reads a chunk of up to 32768 bytes, giving the span 40000 to
        // 72768. It copies 100 bytes on the next pass and leaves m_Position at 40100, so the next
        // sequential read is served from the buffer with no managed call.
        if (m_BufferData != nullptr && m_BufferFill > 0 && at >= m_BufferStart && at < bufferEnd)
        {
            const std::uint64_t count = std::min(size - copied, bufferEnd - at);
            std::memcpy(out + copied, m_BufferData + (at - m_BufferStart), count);
            copied += count;
            at += count;
        }
        if (copied == size)
            break;
        // A closed file has no stream to seek: it reports the read that cannot be made.
        if (m_StreamHandle.IsEmpty())
        {
            ReportInvalidRead();
            break;
        }
        // The stream is moved only when nothing is buffered or it stands somewhere other than the
        // next wanted byte. The position it reports becomes the place where copying resumes.
        if (m_BufferFill == 0 || m_StreamPosition != at)
        {
            if (!SeekStream(at))
                break;
            at = m_StreamPosition;
        }
        const std::uint64_t before = m_StreamPosition;
        const std::uint32_t read = ReadChunk(m_BufferSize);
        if (read == 0)
            break;
        // The new span starts where the stream stood before the chunk, and the stream position
        // advances by the bytes read.
        m_BufferStart = before;
        m_StreamPosition += read;
        m_BufferFill = read;
    }
    if (copied < size)
        m_BufferFill = 0;
    m_Position = position + copied;
    if (bytesRead != nullptr)
        *bytesRead = copied;
    return copied == size || copied > 0;
}

bool ManagedStreamFile::Read(std::uint64_t size, void* buffer, std::uint64_t* bytesRead)
{
    return Read(m_Position, size, buffer, bytesRead);
}

bool ManagedStreamFile::Seek(std::int64_t offset, FileOrigin origin)
{
    std::int64_t target;
    switch (origin)
    {
        case kBeginning:
            target = offset;
            break;
        case kCurrent:
            target = static_cast<std::int64_t>(m_Position) + offset;
            break;
        case kEnd:
            target = static_cast<std::int64_t>(Size()) + offset;
            break;
        default:
            return true;
    }
    // Only the caller's position moves. kEnd costs a Size call, and a target before the start
    // becomes 0.
    m_Position = target < 0 ? 0 : static_cast<std::uint64_t>(target);
    return true;
}

std::uint64_t ManagedStreamFile::Size()
{
    // 0 means not yet known, so a stream whose length is 0 or cannot be read is asked again on
    // every call.
    if (m_CachedLength != 0)
        return m_CachedLength;
    const ManagedStreamHelpersStandIn& helpers = GetManagedStreamHelpersStandIn();
    if (m_StreamHandle.IsEmpty() || helpers.ManagedStreamLength == nullptr)
    {
        ErrorString("ManagedStreamFile: Stream Size method is not valid");
        return 0;
    }
    ScopedThreadAttach attach(m_Domain);
    std::int64_t length = -1;
    ScriptingExceptionPtr exception = nullptr;
    helpers.ManagedStreamLength(m_Stream, &length, exception);
    if (exception != nullptr)
    {
        Scripting::LogException(exception, 0);
        return 0;
    }
    m_CachedLength = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    return m_CachedLength;
}
