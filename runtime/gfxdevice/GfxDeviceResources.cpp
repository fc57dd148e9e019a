// The base device's buffers, default and dynamic vertex buffers, shared data, ids and native
// textures, geometry and asynchronous jobs, GPU fences, uploads and compute skinning.
#include "runtime/gfxdevice/GfxDevice.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/baseclasses/RTTI.h"
#include "runtime/gfxdevice/ComputeSkinPoseBuffer.h"
#include "runtime/gfxdevice/DrawImmediate.h"
#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GfxComputeShaderHooks.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxFencePoolHooks.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/TextureIdMap.h"
#include "runtime/gfxdevice/TextureServicesStandIn.h"
#include "runtime/jobs/JobBatchDispatcher.h"
#include "runtime/misc/BuiltinResourceManager.h"
#include "runtime/preloadmanager/IAsyncUploadManager.h"

#include <cstring>

// Both counters start at 0, and the creators add 1 to the previous value, so the first id handed
// out is 1.
std::atomic<std::uint32_t> GfxDevice::ms_TextureIDGenerator{0};
std::atomic<std::uint32_t> GfxDevice::ms_ComputeBufferIDGenerator{0};

namespace
{
// This mutex is held only while checking for and creating the dynamic VBO, so at most one thread
// creates it.
Mutex s_DynamicVBOCreationMutex;

// The bytes of one default vertex of each type.
const std::uint8_t kBlackWhiteVertex[16] = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
// Seven floats take 28 bytes, which is the normal-tangent stride. The 16-byte table above matches
// the other stride.
const float kNormalTangentVertex[7] = {0.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, -1.0f};

std::uint32_t NextPowerOfTwo(std::uint32_t value)
{
    // Examples: 5 gives 8, 8 gives 8 and 0 gives 1. A value above 2^31 stops the loop at 2^31 and
    // is returned unchanged.
    std::uint32_t power = 1;
    while (power < value && power != 0x80000000u)
        power <<= 1;
    return power < value ? value : power;
}
} // namespace

// ---- Dynamic vertex buffer ----------------------------------------------------------

DynamicVBO& GfxDevice::GetDynamicVBO()
{
    // The fast path takes no lock. A second load under the mutex stops two threads that both saw
    // null from each creating a VBO. The release store publishes the fully built object to the
    // acquire loads.
    DynamicVBO* vbo = m_DynamicVBO.load(std::memory_order_acquire);
    if (vbo == nullptr)
    {
        Mutex::AutoLock lock(s_DynamicVBOCreationMutex);
        vbo = m_DynamicVBO.load(std::memory_order_acquire);
        if (vbo == nullptr)
        {
            vbo = CreateDynamicVBO();
            m_DynamicVBO.store(vbo, std::memory_order_release);
        }
    }
    return *vbo;
}

DynamicVBO* GfxDevice::GetDynamicVBOPtr() const
{
    // Unlike GetDynamicVBO, this never creates the VBO, so it returns null when none exists.
    return m_DynamicVBO.load(std::memory_order_acquire);
}

void GfxDevice::DeleteDynamicVBO()
{
    // The pointer is cleared before the object is deleted, so a later GetDynamicVBO creates a
    // fresh VBO instead of returning a deleted one.
    DynamicVBO* vbo = m_DynamicVBO.exchange(nullptr, std::memory_order_acq_rel);
    PLX_DELETE(vbo, kMemGfxDevice);
}

// ---- Buffer list --------------------------------------------------------------------

void GfxDevice::OnCreateBuffer(GfxBuffer* buffer)
{
    // m_Prev points at the link that points to this buffer: either the list head or the previous
    // buffer's m_Next. Unlinking first makes registering the same buffer twice leave it in the
    // list once.
    OnDeleteBuffer(buffer);
    buffer->m_Prev = &m_BufferListHead;
    buffer->m_Next = m_BufferListHead;
    if (m_BufferListHead != nullptr)
        m_BufferListHead->m_Prev = &buffer->m_Next;
    m_BufferListHead = buffer;
}

void GfxDevice::OnDeleteBuffer(GfxBuffer* buffer)
{
    // A null m_Prev means the buffer is not in the list, so removing it again does nothing.
    if (buffer->m_Prev == nullptr)
        return;
    *buffer->m_Prev = buffer->m_Next;
    if (buffer->m_Next != nullptr)
        buffer->m_Next->m_Prev = buffer->m_Prev;
    buffer->m_Prev = nullptr;
    buffer->m_Next = nullptr;
}

std::size_t GfxDevice::GetTotalBufferCount() const
{
    std::size_t count = 0;
    for (const GfxBuffer* buffer = m_BufferListHead; buffer != nullptr; buffer = buffer->m_Next)
        if (buffer->GetDesc().internalUse == 0)
            ++count;
    return count;
}

std::uint64_t GfxDevice::GetTotalBufferBytes() const
{
    std::uint64_t bytes = 0;
    for (const GfxBuffer* buffer = m_BufferListHead; buffer != nullptr; buffer = buffer->m_Next)
        if (buffer->GetDesc().internalUse == 0)
            bytes += buffer->GetDesc().size;
    return bytes;
}

void GfxDevice::DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int vertexStreamCount,
                            const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl,
                            ShaderChannelMask channels)
{
    // Without an index buffer, a stride of 2 is passed on.
    const int indexStride = indexBuffer != nullptr ? static_cast<int>(indexBuffer->GetDesc().stride) : 2;
    DrawBuffers(indexBuffer, indexStride, vertexStreams, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl,
                channels);
}

// ---- Default vertex buffers ---------------------------------------------------------

std::uint32_t GfxDevice::CalculateDefaultVertexBufferStride(GfxDefaultVertexBufferType type)
{
    // 28 and 16 are the byte sizes of the two default vertex tables.
    return type == kGfxDefaultVertexBufferNormalTangent ? 28 : 16;
}

GfxBuffer* GfxDevice::CreateDefaultVertexBuffer(GfxDefaultVertexBufferType type, std::size_t vertexCount)
{
    const std::uint32_t stride = CalculateDefaultVertexBufferStride(type);
    const std::size_t bytes = stride * vertexCount;
    // Small buffers are filled on the stack; the default buffers are one vertex almost always.
    alignas(4) std::uint8_t stackBlock[1996];
    // The test holds for up to 1996 bytes, which is the size of stackBlock. Larger buffers are
    // built on the heap.
    const bool onStack = bytes + 3 <= 1999;
    std::uint8_t* data = onStack ? stackBlock : static_cast<std::uint8_t*>(PLX_MALLOC_ALIGNED(kMemTempAlloc, bytes, 16));
    const void* vertex = type == kGfxDefaultVertexBufferNormalTangent ? static_cast<const void*>(kNormalTangentVertex)
                                                                        : static_cast<const void*>(kBlackWhiteVertex);
    // Every slot receives a copy of the same vertex.
    for (std::size_t i = 0; i < vertexCount; ++i)
        std::memcpy(data + i * stride, vertex, stride);

    GfxBufferDesc desc;
    desc.size = bytes;
    desc.target = kGfxBufferTargetVertex;
    desc.mode = kGfxBufferModeImmutable;
    // Marking the buffer as internal keeps it out of GetTotalBufferCount and GetTotalBufferBytes.
    desc.internalUse = 1;
    desc.stride = 0;
    GfxBuffer* buffer = CreateBuffer(desc, data, 0);
    // CreateBuffer has already been given the data, so the heap block is freed only after that
    // call.
    if (!onStack)
        PLX_FREE(kMemTempAlloc, data);
    return buffer;
}

void GfxDevice::CreateDefaultVertexBuffers()
{
    // Each type starts with a single vertex.
    for (int type = 0; type < kGfxDefaultVertexBufferCount; ++type)
        m_DefaultVertexBuffers[type] = CreateDefaultVertexBuffer(static_cast<GfxDefaultVertexBufferType>(type), 1);
}

VertexStreamSource GfxDevice::GetDefaultVertexBuffer(GfxDefaultVertexBufferType type, std::size_t vertexCount)
{
    GfxBuffer*& buffer = m_DefaultVertexBuffers[type];
    // When the caps have default vertex buffers, the one-vertex buffer is used with a stride of 0,
    // so every vertex reads the same data.
    if (GetGraphicsCaps().hasDefaultVertexBuffer)
        return VertexStreamSource{buffer, 0};
    const std::uint32_t stride = CalculateDefaultVertexBufferStride(type);
    const std::uint32_t count = vertexCount > 1 ? static_cast<std::uint32_t>(vertexCount) : 1;
    // Otherwise one copy per vertex is needed. The buffer is reused when it is large enough; if
    // not, it is replaced. Example: with stride 16 and 100 vertices, 1600 bytes are needed, and
    // the new buffer holds 128 vertices, or 2048 bytes. The slot is updated through the reference.
    if (buffer != nullptr && buffer->GetDesc().size >= static_cast<std::uint64_t>(stride) * count)
        return VertexStreamSource{buffer, stride};
    if (buffer != nullptr)
        DeleteBuffer(buffer);
    buffer = CreateDefaultVertexBuffer(type, NextPowerOfTwo(count));
    return VertexStreamSource{buffer, stride};
}

void GfxDevice::CleanupSharedBuffers()
{
    // The default buffers are set to null after deletion, so GetDefaultVertexBuffer never reuses a
    // deleted pointer.
    PLX_DELETE(m_Immediate, kMemGfxDevice);
    for (GfxBuffer*& buffer : m_DefaultVertexBuffers)
        if (buffer != nullptr)
        {
            DeleteBuffer(buffer);
            buffer = nullptr;
        }
}

// ---- Constant buffers ---------------------------------------------------------------

void GfxDevice::MapConstantBuffers(void** outData, const CbKey*, std::size_t* sizes, std::size_t count)
{
    // Each mapped block is temporary CPU memory of the requested size. It is freed by
    // UnmapConstantBuffers, which must be called with the same data pointers.
    for (std::size_t i = 0; i < count; ++i)
        outData[i] = PLX_MALLOC_ALIGNED(kMemTempAlloc, sizes[i], 16);
}

void GfxDevice::UnmapConstantBuffers(JobFence& fence, void** data, const CbKey* keys, std::size_t* sizes,
                                     std::size_t count)
{
    // Any job writing the mapped blocks is waited for before the blocks are uploaded and freed.
    if (!fence.IsEmpty())
        CompleteFenceInternal(fence);
    for (std::size_t i = 0; i < count; ++i)
    {
        UpdateConstantBuffer(keys[i], data[i], sizes[i]);
        PLX_FREE(kMemTempAlloc, data[i]);
    }
}

// ---- Shared data --------------------------------------------------------------------

void GfxDevice::ReleaseSharedMeshData(SharedMeshDataBase* data)
{
    if (data != nullptr)
        data->Release();
}

void GfxDevice::ReleaseSharedTextureData(SharedTextureData* data)
{
    // Only the caller that drops the last reference frees anything. The pixels go first, then the
    // object itself, each under the label stored in the data.
    if (data == nullptr || data->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (data->pixels != nullptr)
        PLX_FREE(data->pixelLabel, data->pixels);
    plx_delete(data, data->label);
}

void GfxDevice::ReleaseAsyncCommandHeader(GfxDeviceAsyncCommand::Arg* header)
{
    if (header != nullptr && header->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        plx_delete(header, header->label);
}

// ---- Ids and native textures --------------------------------------------------------

TextureID GfxDevice::CreateTextureID()
{
    // The counter is atomic, so concurrent callers never receive the same id until the 32-bit
    // counter wraps.
    return TextureID(ms_TextureIDGenerator.fetch_add(1, std::memory_order_seq_cst) + 1);
}

// The base device keeps no free list, so ids are never reused.
void GfxDevice::FreeTextureID(TextureID)
{
}

ComputeBufferID GfxDevice::CreateComputeBufferID()
{
    return ComputeBufferID(ms_ComputeBufferIDGenerator.fetch_add(1, std::memory_order_seq_cst) + 1);
}

void GfxDevice::FreeComputeBufferID(ComputeBufferID)
{
}

void GfxDevice::RegisterNativeTexture(TextureID texture, std::intptr_t nativeTexture, TextureDimension)
{
    TextureIdMap::UpdateTexture(texture, nativeTexture);
}

void GfxDevice::UnregisterNativeTexture(TextureID texture)
{
    TextureIdMap::RemoveTexture(texture);
}

// ---- Geometry jobs ------------------------------------------------------------------

void GfxDevice::ScheduleGeometryJobsInternal(GeometryJobFunc* jobFunction, const GeometryJobInstruction* instructions,
                                             std::uint32_t instructionCount)
{
    m_GeometryJobs.ScheduleGeometryJobs(*this, jobFunction, instructions, instructionCount, false);
}

void GfxDevice::ScheduleDynamicVBOGeometryJobsInternal(DynamicVBOGeometryJobFunc* jobFunction,
                                                       DynamicVBOGeometryJobCleanupFunc* cleanupFunction,
                                                       DynamicVBOGeometryJobFenceFunc* fenceFunction,
                                                       DynamicVBOGeometryJobData* jobData, std::uint32_t jobCount,
                                                       GfxPrimitiveType topology, DynamicVBOChunkHandle* outChunk)
{
    m_GeometryJobs.ScheduleDynamicVBOGeometryJobs(*this, jobFunction, cleanupFunction, fenceFunction, jobData, jobCount,
                                                  topology, outChunk);
}

void GfxDevice::PutGeometryJobFence(UniqueSmallID fenceID)
{
    // Unknown or already destroyed ids are ignored. Only the index bits are passed on to the job
    // list.
    if (!m_GeometryJobIDGenerator.Exists(fenceID))
        return;
    m_GeometryJobIDGenerator.DestroyID(fenceID);
    m_GeometryJobs.PutGeometryJobFence(*this, fenceID & UniqueIDGenerator::kIndexMask);
}

void GfxDevice::EndGeometryJobFrame()
{
    m_GeometryJobs.EndGeometryJobFrame(*this);
    // Every geometry-job id is released at the end of the frame, after the jobs themselves are
    // ended.
    m_GeometryJobIDGenerator.DestroyAllIndices();
}

// ---- Asynchronous work --------------------------------------------------------------

void GfxDevice::ExecuteAsync(int count, GfxAsyncCommandFunc* function, GfxDeviceAsyncCommand::ArgScratch** scratches,
                             const GfxDeviceAsyncCommand::Arg* argument, const JobFence& dependsOn)
{
    // The base device runs each command synchronously on the calling thread, once the dependency
    // is complete. Each scratch gets this device before the function runs.
    SyncFenceNoClear(dependsOn);
    for (int i = 0; i < count; ++i)
    {
        GfxDeviceAsyncCommand::ArgScratch* scratch = scratches[i];
        scratch->device = this;
        function(scratch, argument);
        scratch->ThreadedCleanup();
    }
}

JobFence GfxDevice::ScheduleAsyncJob(GfxAsyncJobFunc* function, GfxDeviceAsyncCommand* command,
                                     const JobFence& dependsOn, JobBatchDispatcher& dispatcher)
{
    // The fence is kept in the list so that CompleteAsyncJobFences can wait on it. The caller
    // receives a copy.
    m_AsyncJobFences.push_back(JobFence());
    JobFence& fence = m_AsyncJobFences.back();
    dispatcher.ScheduleJobDependsInternal(fence, reinterpret_cast<JobFunc>(function), command, dependsOn);
    return fence;
}

void GfxDevice::CompleteAsyncJobFences()
{
    // Fences are completed from the newest to the oldest until the list is empty.
    while (!m_AsyncJobFences.empty())
    {
        CompleteFenceInternal(m_AsyncJobFences.back());
        m_AsyncJobFences.pop_back();
    }
}

void GfxDevice::EndAsyncJobFrame()
{
    CompleteAsyncJobFences();
    // In legacy-jobs threading mode, vertex declarations are committed only after every async job
    // has finished.
    if (GetGfxThreadingMode() == kGfxThreadingModeLegacyJobs)
        CommitVertexDecls();
    // The fence-pool hook is optional and is skipped when unset.
    if (void (*clearCompletedFences)() = GetGfxFencePoolHooks().clearCompletedFences)
        clearCompletedFences();
}

bool GfxDevice::HasGPUFencePassed(void* fence)
{
    // The real device answers when one exists; otherwise this device does.
    GfxDevice* real = GetUncheckedRealGfxDevice();
    return (real != nullptr ? real : this)->HasGPUFencePassedImpl(fence);
}

void GfxDevice::ReleaseGPUFence(void* fence)
{
    GfxDevice* real = GetUncheckedRealGfxDevice();
    (real != nullptr ? real : this)->ReleaseGPUFenceImpl(fence);
}

void GfxDevice::AsyncResourceUpload(int timeSliceMs, int bufferSizeMB, TextureID texture)
{
    if (IAsyncUploadManager* manager = GetIAsyncUploadManager())
        manager->AsyncResourceUpload(this, timeSliceMs, bufferSizeMB, texture);
}

void GfxDevice::SyncAsyncResourceUpload(TextureID texture, AsyncFence fence, int bufferSizeMB)
{
    IAsyncUploadManager* manager = GetIAsyncUploadManager();
    // The loop keeps uploading in 2 ms slices and waits for the active read until the fence
    // completes. With no upload manager, it returns at once.
    while (manager != nullptr && !manager->HasCompleted(fence))
    {
        manager->AsyncResourceUpload(this, 2, bufferSizeMB, texture);
        manager->WaitForActiveAsyncRead();
    }
}

// ---- Compute skinning ---------------------------------------------------------------

Object* GfxDevice::GetSkinningComputeShader()
{
    // Looked up once: a resource file without the shader is reported once, not per mesh.
    if (!m_SkinningShaderLookedUp)
    {
        if (BuiltinResourceManager* resources = GetBuiltinResourceManager())
        {
            // The shader runtime's class, found by the name it is registered under.
            const Plenx::Type* computeShaderType = RTTI::FindTypeByName("ComputeShader");
            const core::string name("internalskinning.compute");
            // An instance id of 0 means the resource table is not built yet. The flag stays clear,
            // so the next call tries again.
            if (resources->GetResourceInstanceID(computeShaderType, name) == 0)
                return nullptr; // the table is not built yet
            // The flag is set even if GetResource finds nothing, so a missing shader is not
            // searched for again.
            m_SkinningShaderLookedUp = true;
            if (Object* shader = resources->GetResource(computeShaderType, name))
                m_SkinningShaderInstanceID = shader->GetInstanceID();
        }
    }
    // Loads it again should it have been unloaded since.
    return m_SkinningShaderInstanceID != 0 ? static_cast<Object*>(PPtr<Object>(m_SkinningShaderInstanceID)) : nullptr;
}

void GfxDevice::ComputeSkinning(const VertexStreamSource& source, GfxBuffer* skinBuffer,
                                ComputeSkinPoseBuffer* poseBuffer, GfxBuffer* destBuffer, int vertexCount,
                                int bonesPerVertex, ShaderChannelMask channels)
{
    Object* shader = GetSkinningComputeShader();
    if (shader == nullptr)
        return;
    const GfxComputeShaderHooks& hooks = GetGfxComputeShaderHooks();
    // Skinning is skipped unless all three compute hooks are installed.
    if (hooks.setValueParam == nullptr || hooks.setBufferParam == nullptr || hooks.dispatch == nullptr)
        return;
    const ShaderChannelMask normalAndTangent = kShaderChannelMaskNormal | kShaderChannelMaskTangent;
    // Only position, with optional normal and tangent, is accepted. Position with normal and a UV
    // channel, for example, returns without skinning.
    if ((channels & ~normalAndTangent) != kShaderChannelMaskVertex)
        return;

    const Quellform::FastPropertyName bones("g_mBones");
    const Quellform::FastPropertyName sourceVBO("g_SourceVBO");
    const Quellform::FastPropertyName sourceSkin("g_SourceSkin");
    const Quellform::FastPropertyName vertsOut("g_MeshVertsOut");
    const Quellform::FastPropertyName vertCount("g_VertCount");

    hooks.setValueParam(*shader, vertCount, sizeof(vertexCount), &vertexCount);
    // Example: tangent and normal with 4 bones per vertex gives 2 + 1 + 8 = 11. Position only with
    // 1 bone gives 0, since 1 / 2 is 0.
    const int kernel = ((channels & kShaderChannelMaskTangent) ? 2 : 0) + ((channels & kShaderChannelMaskNormal) ? 1 : 0) +
                       4 * (bonesPerVertex / 2);
    // A missing buffer is passed as a default-constructed id.
    auto bufferID = [](const GfxBuffer* buffer) {
        return buffer != nullptr ? buffer->GetDesc().computeBufferID : ComputeBufferID();
    };
    hooks.setBufferParam(*shader, kernel, bones, bufferID(poseBuffer != nullptr ? poseBuffer->GetBuffer() : nullptr));
    hooks.setBufferParam(*shader, kernel, sourceVBO, bufferID(source.buffer));
    hooks.setBufferParam(*shader, kernel, sourceSkin, bufferID(skinBuffer));
    hooks.setBufferParam(*shader, kernel, vertsOut, bufferID(destBuffer));
    // Each thread group covers 64 vertices, so 100 vertices need 2 groups.
    hooks.dispatch(*shader, kernel, (vertexCount + 63) / 64, 1, 1);
}

void GfxDevice::UpdateComputeSkinPoseBuffer(GfxBuffer* poseBuffer, SkinMeshInfo* skin)
{
    if (skin == nullptr)
        return;
    // Any job still writing the cached pose is waited for before the pose is read.
    if (!skin->fence.IsEmpty())
        CompleteFenceInternal(skin->fence);
    // The upload is 64 bytes per bone, so 30 bones give 1920 bytes. The skin info is deallocated
    // afterwards, so the caller must not use it again.
    SetComputeBufferData(poseBuffer, skin->cachedPose, static_cast<std::size_t>(skin->boneCount) * 64, 0);
    SkinMeshInfo::Deallocate(skin);
}
