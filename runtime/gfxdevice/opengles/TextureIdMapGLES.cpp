/*
 * Keeps the OpenGL device's per-texture records in the shared texture-ID map, storing each
 * record's address as the map's value. Lookups read the map directly. Removal unhooks the id at
 * once but leaves freeing the record to the end-of-frame queue.
 */
#include "runtime/gfxdevice/opengles/TextureIdMapGLES.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/EndOfFrameCallback.h"
#include "runtime/core/callbacks/EndOfFrameCallbacks.h"
#include "runtime/gfxdevice/TextureIdMap.h"

namespace
{
// Frees a record at the frame's end, when no reader of the frame can hold it any more.
class RetiredTextureRecord : public EndOfFrameCallback
{
public:
    explicit RetiredTextureRecord(GLESTexture* record) : m_Record(record) {}
    void operator()() override
    {
        // The record is freed through m_Record before this object deletes itself; after the second
        // delete no member may be touched.
        PLX_DELETE(m_Record, kMemGfxDevice);
        RetiredTextureRecord* self = this;
        PLX_DELETE(self, kMemGfxDevice);
    }

private:
    GLESTexture* m_Record;
};
} // namespace

GLESTexture* TextureIdMapGLES_Find(TextureID id)
{
    if (!id.IsValid())
        return nullptr;
    return reinterpret_cast<GLESTexture*>(TextureIdMap::QueryNativeTexture(id));
}

GLESTexture* TextureIdMapGLES_QueryOrAlloc(TextureID id)
{
    // Nothing is allocated for an invalid id or an uninitialized map; the caller gets null.
    if (!id.IsValid() || !TextureIdMap::IsInitialized())
        return nullptr;
    if (GLESTexture* found = TextureIdMapGLES_Find(id))
        return found;
    GLESTexture* record = PLX_NEW(GLESTexture, kMemGfxDevice)();
    TextureIdMap::UpdateTexture(id, reinterpret_cast<std::intptr_t>(record));
    return record;
}

void TextureIdMapGLES_Insert(TextureID id, GLESTexture* record)
{
    if (!id.IsValid() || !TextureIdMap::IsInitialized())
    {
        // The map takes ownership of record, so when it cannot be stored it is freed here rather
        // than handed back.
        PLX_DELETE(record, kMemGfxDevice);
        return;
    }
    TextureIdMap::UpdateTexture(id, reinterpret_cast<std::intptr_t>(record));
}

void TextureIdMapGLES_Remove(TextureID id)
{
    GLESTexture* record = TextureIdMapGLES_Find(id);
    if (record == nullptr)
        return;
    // Unhooking before queuing means later lookups already return null, while the record stays
    // allocated until the frame ends.
    TextureIdMap::RemoveTexture(id);
    EndOfFrameCallbacks::Enqueue(PLX_NEW(RetiredTextureRecord, kMemGfxDevice)(record), true);
}
