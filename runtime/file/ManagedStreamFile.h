#pragma once
// A script's managed stream seen as a read-only file: the engine's reads are served from one
// buffer (32768 bytes by default) that one managed read call refills, and the managed stream
// is moved only when a read needs data from another place than where it stands. Wrapped in
// an entry, the stream opens with a FileAccessor like any file (asset bundles loaded from a
// stream). One thread at a time uses a file; every managed call attaches that thread to
// the stream's domain. Managed exceptions are logged and never reach the caller.

#include "runtime/containers/DynamicArray.h"
#include "runtime/mono/ManagedStreamHelpersStandIn.h"
#include "runtime/virtualfilesystem/IFile.h"

#include <cstdint>

class FileSystemEntry;

class ManagedStreamFile : public IFile
{
public:
    static constexpr std::uint32_t kDefaultBufferSize = 32768;

    // Takes over the stream's handle; a buffer size of 0 means the default.
    ManagedStreamFile(ScriptingObjectPtr stream, ScriptingGCHandle streamHandle, ScriptingDomainPtr domain,
                      std::uint32_t bufferSize);
    ~ManagedStreamFile() override;
    ManagedStreamFile(const ManagedStreamFile&) = delete;
    ManagedStreamFile& operator=(const ManagedStreamFile&) = delete;

    // An entry with an empty path whose owning adapter (made under label) serves the stream.
    static FileSystemEntry CreateFileSystemEntry(MemLabelId label, ScriptingObjectPtr stream,
                                                 ScriptingGCHandle streamHandle, ScriptingDomainPtr domain,
                                                 std::uint32_t bufferSize);

    bool IsOpen() const override { return !m_StreamHandle.IsEmpty(); }
    // Final: every later read fails.
    bool Close() override;
    // True when anything was read; a short or failed stream read ends the read early.
    bool Read(std::uint64_t position, std::uint64_t size, void* buffer, std::uint64_t* bytesRead) override;
    bool Read(std::uint64_t size, void* buffer, std::uint64_t* bytesRead) override;
    bool Write(std::uint64_t, std::uint64_t, const void*, std::uint64_t*) override { return false; }
    bool Write(std::uint64_t, const void*, std::uint64_t*) override { return false; }
    // Moves only the caller's position (never below 0); the stream follows when a read needs it.
    bool Seek(std::int64_t offset, FileOrigin origin) override;
    std::uint64_t Position() override { return m_Position; }
    bool SetLength(std::uint64_t) override { return false; }
    // Asked of the stream while unknown (0).
    std::uint64_t Size() override;
    bool Flush() override { return false; }

private:
    // Bytes now at the start of the read buffer; 0 at the end of the stream or on failure.
    std::uint32_t ReadChunk(std::uint32_t count);
    bool SeekStream(std::uint64_t position);

    ScriptingObjectPtr m_Stream;
    ScriptingGCHandle m_StreamHandle;
    dynamic_array<std::uint8_t> m_ReadBuffer;
    std::uint32_t m_BufferSize;
    const std::uint8_t* m_BufferData = nullptr;
    std::uint64_t m_BufferStart = 0;
    std::int64_t m_BufferFill = 0;
    std::uint64_t m_Position = 0;
    std::uint64_t m_StreamPosition = 0;
    std::uint64_t m_CachedLength = 0;
    ScriptingDomainPtr m_Domain;
};
