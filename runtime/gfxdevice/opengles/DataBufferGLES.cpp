/*
 * Wraps GL buffer objects with their size, usage and the frames they were last recreated, updated
 * and rendered in, and pools them by usage in a manager. AcquireBuffer reuses a pooled buffer of
 * close size or creates one, and Release returns it. A buffer the GPU may still read is held as
 * pending until AdvanceFrame's fences show its frame completed. AdvanceFrame also counts frames,
 * moves pending buffers back to the pool and prunes old pooled ones every tenth frame. The manager
 * is created lazily on first use and shared by the device.
 */
#include "runtime/gfxdevice/opengles/DataBufferGLES.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"

#include <algorithm>

namespace
{
BufferManagerGLES* s_Manager = nullptr;

// The binding a usage is created and updated through; ApiGLES moves it to the copy-write
// target where the driver lets buffers change targets.
gl::BufferTarget TargetFor(int usage)
{
    switch (usage)
    {
    case DataBufferGLES::kVertexStatic:
    case DataBufferGLES::kVertexDynamic:
    case DataBufferGLES::kVertexStream:
        return gl::kArrayBuffer;
    case DataBufferGLES::kIndexStatic:
    case DataBufferGLES::kIndexDynamic:
    case DataBufferGLES::kIndexStream:
        return gl::kElementArrayBuffer;
    // Constant, compute, generic and GPU-write usages all go through the copy-write target.
    default:
        return gl::kCopyWriteBuffer;
    }
}
} // namespace

GLenum DataBufferGLES::GetGLUsageFor(int usage)
{
    switch (usage)
    {
    case kVertexStatic:
    case kIndexStatic:
    case kGeneric:
        return GL_STATIC_DRAW;
    case kVertexDynamic:
    case kIndexDynamic:
    case kConstant:
    case kCompute:
    case kComputeHelper:
        return GL_DYNAMIC_DRAW;
    case kVertexStream:
    case kIndexStream:
        return GL_STREAM_DRAW;
    case kVertexGPUWrite:
        return GL_STATIC_COPY;
    // An unknown usage is logged and treated as dynamic rather than failing creation.
    default:
        printf_console("ERROR: Invalid DataBufferGLES usage: %d\n", usage);
        return GL_DYNAMIC_DRAW;
    }
}

DataBufferGLES::DataBufferGLES(BufferManagerGLES& manager, std::size_t size, BufferUsage usage, bool clear)
    : m_Manager(&manager), m_Size(size), m_Usage(usage), m_GLUsage(GetGLUsageFor(usage)), m_Target(TargetFor(usage))
{
    // Without clear the constructor makes no GL call; Upload, Map or CopySubData create storage
    // when first needed.
    if (clear)
    {
        RecreateWithData(size, nullptr);
        Clear(size);
    }
}

DataBufferGLES::~DataBufferGLES()
{
    if (m_Buffer != 0)
        m_Manager->GetApi().DeleteBuffer(m_Buffer);
}

void DataBufferGLES::Release()
{
    m_Manager->ReleaseBuffer(this);
}

void DataBufferGLES::RecreateWithData(std::size_t size, const void* data)
{
    ApiGLES& api = m_Manager->GetApi();
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(size);
    // An existing GL name is reused through RecreateBuffer rather than deleted and regenerated.
    if (m_Buffer != 0)
        m_Buffer = api.RecreateBuffer(m_Buffer, m_Target, bytes, data, m_GLUsage);
    else
        m_Buffer = api.CreateBuffer(m_Target, bytes, data, m_GLUsage);
    RecordRecreate(size);
}

void DataBufferGLES::EnsureStorage(std::size_t size)
{
    // Storage only grows: asking for less than m_Size keeps the current storage.
    if (!m_StorageValid || m_Size < size)
        RecreateStorage(size);
}

void DataBufferGLES::Upload(std::size_t offset, std::size_t size, const void* data)
{
    if (!m_StorageValid)
    {
        // A full-size upload into missing storage creates and fills it in one call, skipping the
        // separate sub-data upload.
        if (offset == 0 && size == m_Size)
        {
            RecreateWithData(size, data);
            return;
        }
        RecreateStorage(m_Size);
    }
    // With null data the storage still exists afterwards and the update frame is still stamped.
    if (data != nullptr)
        m_Manager->GetApi().UploadBufferSubData(m_Buffer, m_Target, static_cast<GLintptr>(offset),
                                                static_cast<GLsizeiptr>(size), data);
    RecordUpdate();
}

void* DataBufferGLES::Map(std::size_t offset, std::size_t size, GLbitfield access)
{
    if (!m_StorageValid)
        RecreateStorage(m_Size);
    // True only for read without write: READ alone gives true, READ|WRITE gives false, so Unmap
    // stamps an update unless the map was read-only.
    m_MappedForRead = (access & (GL_MAP_READ_BIT | GL_MAP_WRITE_BIT)) == GL_MAP_READ_BIT;
    return m_Manager->GetApi().MapBuffer(m_Buffer, m_Target, static_cast<GLintptr>(offset),
                                         static_cast<GLsizeiptr>(size), access);
}

void DataBufferGLES::FlushMappedRange(std::size_t offset, std::size_t size)
{
    ApiGLES& api = m_Manager->GetApi();
    // Without map-buffer-range support the flush is skipped.
    if (api.GetCaps().gles.hasMapBufferRange)
        api.FlushBuffer(m_Buffer, m_Target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size));
}

void DataBufferGLES::Unmap()
{
    m_Manager->GetApi().UnmapBuffer(m_Buffer, m_Target);
    if (!m_MappedForRead)
        RecordUpdate();
}

void DataBufferGLES::CopySubData(const DataBufferGLES& source, std::size_t sourceOffset,
                                 std::size_t destinationOffset, std::size_t size)
{
    if (!m_StorageValid)
        RecreateStorage(m_Size);
    m_Manager->GetApi().CopyBufferSubData(source.m_Buffer, m_Buffer, static_cast<GLintptr>(sourceOffset),
                                          static_cast<GLintptr>(destinationOffset), static_cast<GLsizeiptr>(size));
    RecordUpdate();
}

void DataBufferGLES::Clear(std::size_t size)
{
    // Does nothing without a GL name or for zero size; otherwise clears the first size bytes.
    if (m_Buffer != 0 && size != 0)
        m_Manager->GetApi().ClearBufferSubData(m_Buffer, m_Target, 0, static_cast<GLsizeiptr>(size));
}

void DataBufferGLES::RecordRecreate(std::size_t size)
{
    m_Size = size;
    m_StorageValid = true;
    m_RecreateFrame = m_Manager->GetFrame();
}

void DataBufferGLES::RecordUpdate()
{
    m_UpdateFrame = m_Manager->GetFrame();
}

std::uint32_t DataBufferGLES::GetRecreateAge() const
{
    // Unsigned subtraction of frame stamps from the manager's frame count; the same holds for the
    // two ages below.
    return m_Manager->GetFrame() - m_RecreateFrame;
}

std::uint32_t DataBufferGLES::GetUpdateAge() const
{
    return m_Manager->GetFrame() - m_UpdateFrame;
}

std::uint32_t DataBufferGLES::GetRenderAge() const
{
    return m_Manager->GetFrame() - m_RenderFrame;
}

bool DataBufferGLES::UpdateCausesStall() const
{
    return m_Manager->IsInFlight(*this, m_RenderFrame);
}

// ---- The manager ------------------------------------------------------------------------

BufferManagerGLES::BufferManagerGLES(ApiGLES& api) : m_Api(&api)
{
}

BufferManagerGLES::~BufferManagerGLES()
{
    Clear();
    m_FrameFences.clear();
}

bool BufferManagerGLES::IsInFlight(const DataBufferGLES&, std::uint32_t renderFrame) const
{
    // With m_Frame 12 and m_CompletedFrame 10, render frame 11 is in flight and 10 is not; a
    // render frame past m_Frame counts as not in flight.
    return renderFrame <= m_Frame && m_CompletedFrame < renderFrame;
}

DataBufferGLES* BufferManagerGLES::AcquireBuffer(std::size_t size, DataBufferGLES::BufferUsage usage, bool clear)
{
    // A negative minimum from the caps is taken as 0.
    const std::size_t minimum = static_cast<std::size_t>(std::max<std::int64_t>(m_Api->GetCaps().gles.minBufferSize, 0));
    if (usage >= 0 && usage < DataBufferGLES::kUsageCount)
    {
        std::multimap<std::size_t, DataBufferGLES*>& live = m_Live[usage];
        // Takes the smallest pooled buffer of at least size and at most the limit; compute buffers
        // must match exactly. A request of 1000 with minimum 256 allows up to 1500, so a pooled
        // 1200 is reused and a pooled 1600 is not.
        const std::size_t limit = usage == DataBufferGLES::kCompute ? size : std::max(size * 3 / 2, minimum);
        auto found = live.lower_bound(size);
        if (found != live.end() && found->first <= limit)
        {
            DataBufferGLES* buffer = found->second;
            live.erase(found);
            if (clear)
                buffer->Clear(size);
            // A reused buffer may be larger than requested, and GetSize reports its real size.
            return buffer;
        }
    }
    // New buffers are rounded up to the minimum, except compute buffers.
    const std::size_t created = usage == DataBufferGLES::kCompute ? size : std::max(size, minimum);
    return PLX_NEW(DataBufferGLES, kMemGfxDevice)(*this, created, usage, clear);
}

void BufferManagerGLES::ReleaseBuffer(DataBufferGLES* buffer)
{
    if (buffer == nullptr)
        return;
    const int usage = buffer->GetUsage();
    // Usages outside the pooled range are deleted at once.
    if (usage < 0 || usage >= DataBufferGLES::kUsageCount)
    {
        PLX_DELETE(buffer, kMemGfxDevice);
        return;
    }
    if (!buffer->UpdateCausesStall())
        m_Live[usage].emplace(buffer->GetSize(), buffer);
    else
        m_Pending.push_back(buffer);
}

void BufferManagerGLES::AdvanceFrame()
{
    if (m_Api->GetCaps().gles.hasSync)
    {
        std::size_t done = 0;
        for (; done < m_FrameFences.size(); ++done)
        {
            // Fences are polled in order with a zero timeout, and polling stops at the first
            // unsignalled one, so m_CompletedFrame only moves forward.
            const GLenum result = m_Api->glClientWaitSync(m_FrameFences[done].sync, 0, 0);
            if (result != GL_ALREADY_SIGNALED && result != GL_CONDITION_SATISFIED)
                break;
            m_CompletedFrame = m_FrameFences[done].frame;
            m_Api->glDeleteSync(m_FrameFences[done].sync);
        }
        m_FrameFences.erase(m_FrameFences.begin(), m_FrameFences.begin() + static_cast<std::ptrdiff_t>(done));
        // The fence for the frame now ending is pushed before m_Frame advances.
        m_FrameFences.push_back({m_Api->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), m_Frame});
    }
    else
        ++m_CompletedFrame;
    ++m_Frame;
    UpdateLiveSetFromPending();
    // Pruning runs only on every tenth frame.
    if (m_Frame % 10 == 0)
        PruneFreeBuffers();
}

void BufferManagerGLES::UpdateLiveSetFromPending()
{
    for (std::size_t i = 0; i < m_Pending.size();)
    {
        DataBufferGLES* buffer = m_Pending[i];
        if (buffer->UpdateCausesStall())
        {
            ++i;
            continue;
        }
        m_Live[buffer->GetUsage()].emplace(buffer->GetSize(), buffer);
        // Swap-with-last removal; i is not advanced, so the element moved into slot i is checked
        // next.
        m_Pending[i] = m_Pending.back();
        m_Pending.pop_back();
    }
}

void BufferManagerGLES::PruneFreeBuffers()
{
    for (std::multimap<std::size_t, DataBufferGLES*>& live : m_Live)
        for (auto it = live.begin(); it != live.end();)
        {
            DataBufferGLES* buffer = it->second;
            // Render age plus one point per 6000 bytes, capped at 50. A 300000-byte buffer goes
            // after 9 unrendered frames, a 6000-byte one after 58.
            const float score = static_cast<float>(buffer->GetRenderAge()) +
                                std::min(static_cast<float>(buffer->GetSize()) * 0.00016666666f, 50.0f);
            if (score >= 59.0f && !buffer->UpdateCausesStall())
            {
                it = live.erase(it);
                PLX_DELETE(buffer, kMemGfxDevice);
            }
            else
                ++it;
        }
}

void BufferManagerGLES::InvalidateAll()
{
    for (DataBufferGLES* buffer : m_Pending)
    {
        // A buffer from the lost context goes through Disown before it is deleted, unlike in
        // Clear; buffers currently handed out are not touched.
        buffer->Disown();
        PLX_DELETE(buffer, kMemGfxDevice);
    }
    m_Pending.clear();
    for (std::multimap<std::size_t, DataBufferGLES*>& live : m_Live)
    {
        for (auto& entry : live)
        {
            entry.second->Disown();
            PLX_DELETE(entry.second, kMemGfxDevice);
        }
        live.clear();
    }
}

void BufferManagerGLES::Clear()
{
    for (DataBufferGLES* buffer : m_Pending)
        PLX_DELETE(buffer, kMemGfxDevice);
    m_Pending.clear();
    for (std::multimap<std::size_t, DataBufferGLES*>& live : m_Live)
    {
        for (auto& entry : live)
            PLX_DELETE(entry.second, kMemGfxDevice);
        live.clear();
    }
}

std::size_t BufferManagerGLES::GetFreeCount(DataBufferGLES::BufferUsage usage) const
{
    // Counts pooled buffers only, not pending ones.
    return usage >= 0 && usage < DataBufferGLES::kUsageCount ? m_Live[usage].size() : 0;
}

std::size_t BufferManagerGLES::GetFreeCount() const
{
    std::size_t count = 0;
    for (const auto& live : m_Live)
        count += live.size();
    return count;
}

BufferManagerGLES& GetBufferManagerGLES()
{
    // Created on first use from gGL, which must then be set.
    if (s_Manager == nullptr)
        s_Manager = PLX_NEW(BufferManagerGLES, kMemGfxDevice)(*gGL);
    return *s_Manager;
}

BufferManagerGLES* GetBufferManagerGLESPtr()
{
    return s_Manager;
}

void ReleaseBufferManagerGLES()
{
    PLX_DELETE(s_Manager, kMemGfxDevice);
    s_Manager = nullptr;
}

void GfxDeviceAdvanceFrameGLES()
{
    // If only gGL exists, GetBufferManagerGLES creates the manager here.
    if (s_Manager == nullptr && gGL == nullptr)
        return;
    GetBufferManagerGLES().AdvanceFrame();
}

bool BufferUpdateCausesStallGLES(const DataBufferGLES* buffer)
{
    // A null buffer never stalls.
    return buffer != nullptr && buffer->UpdateCausesStall();
}
