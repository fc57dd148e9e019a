#pragma once
// Every GPU buffer of the OpenGL device is a DataBufferGLES: one GL buffer object with its
// size, its usage class and three frame stamps. The process-wide BufferManagerGLES hands
// them out and takes them back, and never lets the CPU write into a buffer the GPU may still
// read: a buffer released while in flight waits until the frame that used it is finished
// (GL sync objects polled without waiting), and a client whose buffer would stall takes
// another one instead (renaming). Free buffers rest in one size-ordered pool per usage and
// are deleted when they stay idle. Device thread only; no locks.

#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class BufferManagerGLES;

class DataBufferGLES
{
public:
    enum BufferUsage : std::int32_t
    {
        kVertexStatic = 0,
        kVertexDynamic = 1,
        kVertexStream = 2,
        kVertexGPUWrite = 3,
        kIndexStatic = 4,
        kIndexDynamic = 5,
        kIndexStream = 6,
        kGeneric = 7,
        kConstant = 8,
        kCompute = 9,
        kComputeHelper = 10,
        kUsageCount = 11,
    };

    // With clear the storage is made at once and zeroed; otherwise on first use.
    DataBufferGLES(BufferManagerGLES& manager, std::size_t size, BufferUsage usage, bool clear);
    // Deletes the GL buffer (the manager's pruning and clearing, never a client).
    ~DataBufferGLES();
    DataBufferGLES(const DataBufferGLES&) = delete;
    DataBufferGLES& operator=(const DataBufferGLES&) = delete;

    // Back to the manager: into its pool, or pending while the GPU may still read it.
    void Release();

    void RecreateWithData(std::size_t size, const void* data);
    void RecreateStorage(std::size_t size) { RecreateWithData(size, nullptr); }
    void EnsureStorage(std::size_t size);
    void Upload(std::size_t offset, std::size_t size, const void* data);
    void* Map(std::size_t offset, std::size_t size, GLbitfield access);
    void FlushMappedRange(std::size_t offset, std::size_t size);
    void Unmap();
    void CopySubData(const DataBufferGLES& source, std::size_t sourceOffset, std::size_t destinationOffset,
                     std::size_t size);
    void Clear(std::size_t size);

    void RecordRecreate(std::size_t size);
    void RecordUpdate();
    void RecordRender() { m_RenderFrame = CurrentFrame(); }
    std::uint32_t GetRecreateAge() const;
    std::uint32_t GetUpdateAge() const;
    std::uint32_t GetRenderAge() const;
    // The GPU may still read the buffer: a CPU write now would stall.
    bool UpdateCausesStall() const;
    // Forgets the GL name without deleting it (the context was lost).
    void Disown() { m_Buffer = 0; m_StorageValid = false; }

    GLuint GetBuffer() const { return m_Buffer; }
    std::size_t GetSize() const { return m_Size; }
    BufferUsage GetUsage() const { return m_Usage; }
    GLenum GetGLUsage() const { return m_GLUsage; }
    bool IsStorageValid() const { return m_StorageValid; }
    gl::BufferTarget GetTarget() const { return m_Target; }

    static GLenum GetGLUsageFor(int usage);

private:
    std::uint32_t CurrentFrame() const;

    BufferManagerGLES* m_Manager;
    GLuint m_Buffer = 0;
    std::size_t m_Size = 0;
    BufferUsage m_Usage;
    GLenum m_GLUsage;
    gl::BufferTarget m_Target;
    bool m_StorageValid = false;
    bool m_MappedForRead = false;
    std::uint32_t m_RecreateFrame = 0;
    std::uint32_t m_UpdateFrame = 0;
    std::uint32_t m_RenderFrame = 0;
};

class BufferManagerGLES
{
public:
    explicit BufferManagerGLES(ApiGLES& api);
    // Clear(), then drops the fence list without deleting its sync objects (their context
    // may be gone).
    ~BufferManagerGLES();
    BufferManagerGLES(const BufferManagerGLES&) = delete;
    BufferManagerGLES& operator=(const BufferManagerGLES&) = delete;

    // A free buffer of at least size bytes (at most 1.5 times, or 64 bytes; exactly size for
    // compute buffers), else a new one.
    DataBufferGLES* AcquireBuffer(std::size_t size, DataBufferGLES::BufferUsage usage, bool clear);
    void ReleaseBuffer(DataBufferGLES* buffer);
    // Once per presented frame: polls the frames' fences, moves pending buffers that are no
    // longer in flight into their pools and every 10th frame deletes idle free buffers.
    void AdvanceFrame();
    // The context was lost: every record is freed, no GL object deleted.
    void InvalidateAll();
    // Deletes every free and pending buffer.
    void Clear();

    ApiGLES& GetApi() const { return *m_Api; }
    std::uint32_t GetFrame() const { return m_Frame; }
    std::uint32_t GetCompletedFrame() const { return m_CompletedFrame; }
    // Whether the buffer's GPU use may still be running.
    bool IsInFlight(const DataBufferGLES& buffer, std::uint32_t renderFrame) const;
    std::size_t GetPendingCount() const { return m_Pending.size(); }
    std::size_t GetFreeCount(DataBufferGLES::BufferUsage usage) const;
    std::size_t GetFreeCount() const;

private:
    void UpdateLiveSetFromPending();
    void PruneFreeBuffers();

    struct FrameFence
    {
        GLsync sync;
        std::uint32_t frame;
    };

    ApiGLES* m_Api;
    std::uint32_t m_Frame = 4;
    std::vector<DataBufferGLES*> m_Pending;
    std::multimap<std::size_t, DataBufferGLES*> m_Live[DataBufferGLES::kUsageCount];
    std::vector<FrameFence> m_FrameFences;
    std::uint32_t m_CompletedFrame = 0;
};

inline std::uint32_t DataBufferGLES::CurrentFrame() const
{
    return m_Manager->GetFrame();
}

// The process-wide manager, made on first use over the device's API (gGL).
BufferManagerGLES& GetBufferManagerGLES();
BufferManagerGLES* GetBufferManagerGLESPtr();
void ReleaseBufferManagerGLES();
// The manager's frame advance (after every flush of a drawable).
void GfxDeviceAdvanceFrameGLES();
bool BufferUpdateCausesStallGLES(const DataBufferGLES* buffer);
