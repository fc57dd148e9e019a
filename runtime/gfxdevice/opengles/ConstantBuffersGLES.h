#pragma once
// The device's constant buffers (GL uniform blocks): one per key (name id and size), each a
// CPU shadow of its bytes with a dirty flag, the uniform-buffer binding point it takes in
// the bound program, and a GL buffer from the buffer manager that receives the whole shadow
// once per change. A buffer shared by both eyes of single-pass stereo can name a
// replacement per eye whose bytes go to its binding point while that eye draws. Buffers
// live until Clear; indices (positions in creation order) stay valid until then. Device
// thread only.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstddef>
#include <cstdint>

class DataBufferGLES;

class ConstantBuffersGLES
{
public:
    struct ConstBuffer
    {
        ConstBuffer* stereo[2] = {nullptr, nullptr}; // left, right; null: the buffer itself
        std::uint8_t* data = nullptr;                // key size bytes
        std::uint32_t size = 0;
        DataBufferGLES* buffer = nullptr;
        std::int16_t bindIndex = -1;
        bool dirty = true;
    };

    ConstantBuffersGLES() = default;
    ~ConstantBuffersGLES();
    ConstantBuffersGLES(const ConstantBuffersGLES&) = delete;
    ConstantBuffersGLES& operator=(const ConstantBuffersGLES&) = delete;

    // The key's buffer (made when new, zeroed), with size bytes of data (when given) copied
    // to its start; bytes past the key's size are refused with an error. -1 for a key larger
    // than any constant buffer.
    int UpdateCB(CbKey key, const void* data, std::size_t size);
    int FindCB(CbKey key) const;
    // Only when both are 0 or more.
    void BindCB(int index, int bindIndex);
    // to takes from's binding point; from is left unbound.
    void SwapBind(int from, int to);
    void ResetBinds();
    // Writes size bytes at offset when they differ from the shadow (nothing for an unknown
    // index; a write past the shadow is cut to it, with an error).
    void SetCBConstant(int index, int offset, const void* data, int size);
    // The shared buffer (sharedID, size) draws each eye from the left or right buffer.
    void SetStereoCBs(int leftID, int rightID, int sharedID, std::size_t size);

    // Binds each bound buffer, uploaded first when dirty (mono: the buffer itself; an eye:
    // its replacement where it has one; stereoOnly skips buffers without replacements). A
    // buffer without a binding point keeps its changes until it is bound.
    void UpdateBuffers(MonoOrStereoscopicEye eye, bool stereoOnly);
    // Stamps the GL buffers of the bound buffers as used by this frame.
    void RecordRender();
    // Frees every buffer.
    void Clear();
    // The context was lost: every buffer takes a new GL buffer and uploads its shadow again.
    void Invalidate();

    std::size_t GetCount() const { return m_Buffers.size(); }
    const ConstBuffer& Get(int index) const { return *m_Buffers[static_cast<std::size_t>(index)].buffer; }

private:
    struct Entry
    {
        CbKey key;
        ConstBuffer* buffer;
    };
    bool IsValidIndex(int index) const { return index >= 0 && static_cast<std::size_t>(index) < m_Buffers.size(); }

    void SetBindIndex(int index, std::int16_t bindIndex);

    dynamic_array<Entry> m_Buffers;
    // The indices of the buffers with a binding point, the only ones a draw reads.
    dynamic_array<std::int32_t> m_Bound;
};
