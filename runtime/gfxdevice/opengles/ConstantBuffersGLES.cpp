/*
 * Keeps each constant buffer as a CPU shadow plus a GL buffer taken from the buffer manager.
 * UpdateCB and SetCBConstant change the shadow and mark it dirty. BindCB, SwapBind and ResetBinds
 * keep m_Bound listing the buffers that have a binding point. Before a draw, UpdateBuffers uploads
 * the dirty shadows among those and binds them. RecordRender then stamps their GL buffers, so that
 * a later UpdateBuffers can tell an upload would wait on the GPU and switch to a fresh buffer.
 * Clear ends the GL side and Invalidate renews it.
 */
#include "runtime/gfxdevice/opengles/ConstantBuffersGLES.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/DataBufferGLES.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>

ConstantBuffersGLES::~ConstantBuffersGLES()
{
    Clear();
}

// Linear search in creation order; the position returned is the index every other call takes.
int ConstantBuffersGLES::FindCB(CbKey key) const
{
    for (std::size_t i = 0; i < m_Buffers.size(); ++i)
        if (m_Buffers[i].key == key)
            return static_cast<int>(i);
    return -1;
}

int ConstantBuffersGLES::UpdateCB(CbKey key, const void* data, std::size_t size)
{
    const std::uint32_t keySize = key.GetSize();
    // The clamp happens before the lookup, so an existing buffer and a new one both copy at most
    // keySize bytes; 80 bytes for a 64-byte key copy 64.
    if (data != nullptr && size > keySize)
    {
        // The shadow has the key's size: what lies past it has nowhere to go.
        ErrorString(Format("Constant buffer update of %zu bytes into a buffer of %u bytes; the excess is ignored.",
                           size, keySize));
        size = keySize;
    }
    const int found = FindCB(key);
    if (found >= 0)
    {
        // An existing buffer is overwritten only from its start; bytes past size keep their old
        // values.
        if (data != nullptr && size > 0)
        {
            ConstBuffer& cb = *m_Buffers[static_cast<std::size_t>(found)].buffer;
            std::memcpy(cb.data, data, size);
            cb.dirty = true;
        }
        return found;
    }
    // Checked only on creation; a key already present passed this limit when it was made.
    if (keySize > CbKey::kMaxCbSize)
    {
        ErrorString(Format("Constant buffer of %u bytes is larger than %u bytes; buffer not created.", keySize,
                           CbKey::kMaxCbSize));
        return -1;
    }
    ConstBuffer* cb = PLX_NEW(ConstBuffer, kMemGfxDevice)();
    cb->size = keySize;
    // A zero-size key gets a record with no shadow and no GL buffer, which UpdateBuffers,
    // RecordRender and Invalidate skip.
    if (keySize > 0)
    {
        cb->data = static_cast<std::uint8_t*>(PLX_MALLOC(kMemGfxDevice, keySize));
        // Zeroed first so that a partial first copy leaves the tail defined rather than
        // uninitialised.
        std::memset(cb->data, 0, keySize);
        if (data != nullptr && size > 0)
            std::memcpy(cb->data, data, size);
        cb->buffer = GetBufferManagerGLES().AcquireBuffer(keySize, DataBufferGLES::kConstant, false);
    }
    // The new index is the last position and stays valid until Clear.
    m_Buffers.push_back(Entry{key, cb});
    return static_cast<int>(m_Buffers.size()) - 1;
}

void ConstantBuffersGLES::SetBindIndex(int index, std::int16_t bindIndex)
{
    ConstBuffer& cb = *m_Buffers[static_cast<std::size_t>(index)].buffer;
    // m_Bound changes only when the buffer crosses between unbound (-1) and bound: -1 to 3 adds
    // the index, 3 to 5 only moves the point, 5 to -1 removes it. Each index therefore appears in
    // m_Bound at most once.
    if ((cb.bindIndex >= 0) != (bindIndex >= 0))
    {
        if (bindIndex >= 0)
            m_Bound.push_back(index);
        else
            m_Bound.erase(std::find(m_Bound.begin(), m_Bound.end(), index));
    }
    cb.bindIndex = bindIndex;
}

// Negative points are ignored, so BindCB never unbinds; only SwapBind and ResetBinds do.
void ConstantBuffersGLES::BindCB(int index, int bindIndex)
{
    // Binding points come from the driver's reflection; the cache of GL bindings is 16 bits.
    if (IsValidIndex(index) && bindIndex >= 0 && bindIndex <= 0x7FFF)
        SetBindIndex(index, static_cast<std::int16_t>(bindIndex));
}

void ConstantBuffersGLES::SwapBind(int from, int to)
{
    if (!IsValidIndex(from) || !IsValidIndex(to) || from == to)
        return;
    const std::int16_t bindIndex = m_Buffers[static_cast<std::size_t>(from)].buffer->bindIndex;
    // to is set before from is cleared; when from had no binding point, to ends up unbound as
    // well.
    SetBindIndex(to, bindIndex);
    SetBindIndex(from, -1);
}

void ConstantBuffersGLES::ResetBinds()
{
    // Writes -1 directly rather than through SetBindIndex, because the whole list is emptied just
    // after.
    for (std::int32_t index : m_Bound)
        m_Buffers[static_cast<std::size_t>(index)].buffer->bindIndex = -1;
    m_Bound.clear();
}

void ConstantBuffersGLES::SetCBConstant(int index, int offset, const void* data, int size)
{
    if (!IsValidIndex(index) || data == nullptr || size <= 0)
        return;
    ConstBuffer& cb = *m_Buffers[static_cast<std::size_t>(index)].buffer;
    // The offset is checked first so that the subtraction below cannot underflow.
    if (offset < 0 || static_cast<std::uint32_t>(offset) >= cb.size)
    {
        ErrorString(Format("Constant buffer write at offset %d of a buffer of %u bytes is ignored.", offset, cb.size));
        return;
    }
    // The sum is taken in 64 bits so that a large size cannot wrap; a 64-byte buffer written with
    // 16 bytes at offset 60 keeps 4 of them.
    if (static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(size) > cb.size)
    {
        ErrorString(Format("Constant buffer write of %d bytes at offset %d runs past the buffer's %u bytes; the "
                           "excess is ignored.",
                           size, offset, cb.size));
        size = static_cast<int>(cb.size - static_cast<std::uint32_t>(offset));
    }
    std::uint8_t* at = cb.data + offset;
    if (size == 4)
    {
        std::uint32_t now = 0;
        std::uint32_t next = 0;
        std::memcpy(&now, at, 4);
        std::memcpy(&next, data, 4);
        // Unchanged bytes leave the dirty flag alone, so repeating an identical write causes no
        // upload.
        if (now == next)
            return;
        std::memcpy(at, &next, 4);
    }
    else
    {
        if (std::memcmp(at, data, static_cast<std::size_t>(size)) == 0)
            return;
        std::memcpy(at, data, static_cast<std::size_t>(size));
    }
    cb.dirty = true;
}

void ConstantBuffersGLES::SetStereoCBs(int leftID, int rightID, int sharedID, std::size_t size)
{
    // All three lookups use the same size, so a buffer made with a different size is not found.
    const std::uint32_t bytes = static_cast<std::uint32_t>(size);
    const int shared = FindCB(CbKey(sharedID, bytes));
    // Without the shared buffer nothing changes; a missing left or right buffer stores null, and
    // that eye then draws from the shared buffer itself.
    if (shared < 0)
        return;
    const int left = FindCB(CbKey(leftID, bytes));
    const int right = FindCB(CbKey(rightID, bytes));
    ConstBuffer& cb = *m_Buffers[static_cast<std::size_t>(shared)].buffer;
    cb.stereo[0] = left >= 0 ? m_Buffers[static_cast<std::size_t>(left)].buffer : nullptr;
    cb.stereo[1] = right >= 0 ? m_Buffers[static_cast<std::size_t>(right)].buffer : nullptr;
}

void ConstantBuffersGLES::UpdateBuffers(MonoOrStereoscopicEye eye, bool stereoOnly)
{
    // Any eye value other than left or right counts as mono and ignores replacements.
    const bool mono = eye != kMonoOrStereoscopicEyeLeft && eye != kMonoOrStereoscopicEyeRight;
    for (std::int32_t index : m_Bound)
    {
        ConstBuffer& cb = *m_Buffers[static_cast<std::size_t>(index)].buffer;
        ConstBuffer* source = &cb;
        if (!mono)
        {
            // Equal entries, both null included, mean both eyes read the same bytes, so a
            // stereo-only pass has nothing eye-specific to send.
            if (stereoOnly && cb.stereo[0] == cb.stereo[1])
                continue;
            if (ConstBuffer* replacement = cb.stereo[eye == kMonoOrStereoscopicEyeRight ? 1 : 0])
                source = replacement;
        }
        if (source->dirty && source->buffer != nullptr)
        {
            if (BufferUpdateCausesStallGLES(source->buffer))
            {
                // The GPU may still read the old copy: write into a fresh one instead of waiting.
                source->buffer->Release();
                // Release hands the old buffer back to the manager, which parks it as pending
                // while the GPU may still read it.
                source->buffer = GetBufferManagerGLES().AcquireBuffer(source->size, DataBufferGLES::kConstant, false);
            }
            // The whole shadow is uploaded each time, never just the changed range.
            source->buffer->Upload(0, source->size, source->data);
            source->dirty = false;
        }
        // Binds at cb's point even when the bytes come from a replacement; cb is in m_Bound, so
        // the point is 0 or more.
        if (source->buffer != nullptr)
            GetBufferManagerGLES().GetApi().BindUniformBuffer(static_cast<GLuint>(cb.bindIndex),
                                                              source->buffer->GetBuffer());
    }
}

void ConstantBuffersGLES::RecordRender()
{
    for (std::int32_t index : m_Bound)
    {
        const ConstBuffer& cb = *m_Buffers[static_cast<std::size_t>(index)].buffer;
        if (cb.buffer != nullptr)
            cb.buffer->RecordRender();
        // An eye's replacement was read at the shared buffer's binding point.
        for (ConstBuffer* replacement : cb.stereo)
            if (replacement != nullptr && replacement->buffer != nullptr)
                replacement->buffer->RecordRender();
    }
}

void ConstantBuffersGLES::Clear()
{
    for (Entry& entry : m_Buffers)
    {
        ConstBuffer* cb = entry.buffer;
        // The GL buffer goes back to the manager's pool rather than being deleted; after Clear
        // every index is invalid.
        if (cb->data != nullptr)
            PLX_FREE(kMemGfxDevice, cb->data);
        if (cb->buffer != nullptr)
            cb->buffer->Release();
        PLX_DELETE(cb, kMemGfxDevice);
    }
    m_Buffers.clear();
    m_Bound.clear();
}

void ConstantBuffersGLES::Invalidate()
{
    for (Entry& entry : m_Buffers)
    {
        ConstBuffer& cb = *entry.buffer;
        if (cb.buffer == nullptr)
            continue;
        // Its GL name died with the context.
        cb.buffer->Disown();
        PLX_DELETE(cb.buffer, kMemGfxDevice);
        // The replacement comes from the manager's pool, so any buffer still pooled from the lost
        // context would be handed out again; BufferManagerGLES::InvalidateAll empties that pool.
        cb.buffer = GetBufferManagerGLES().AcquireBuffer(cb.size, DataBufferGLES::kConstant, false);
        // The shadow survives in CPU memory, so marking the buffer dirty is enough for the next
        // UpdateBuffers to restore its contents.
        cb.dirty = true;
    }
}
