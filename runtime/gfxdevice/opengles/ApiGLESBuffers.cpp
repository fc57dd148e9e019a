// Buffer objects, their plain and indexed bindings, and vertex arrays and attributes: the
// only way the device touches buffer bindings, so that their caches stay exact.
#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"
#include "runtime/gfxdevice/opengles/DeviceStateGLES.h"
#include "runtime/gfxdevice/opengles/TranslateGLES.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <cstring>

namespace
{
// Indexed by gl::BufferTarget, so the order must follow that enum. Only the first six entries, the
// single-slot targets, are ever looked up here; the indexed targets pass their GL enum directly.
const GLenum kBufferTargets[gl::kBufferTargetCount] = {
    GL_ELEMENT_ARRAY_BUFFER,     GL_ARRAY_BUFFER,         GL_COPY_WRITE_BUFFER, GL_COPY_READ_BUFFER,
    GL_DISPATCH_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER, GL_UNIFORM_BUFFER,    GL_TRANSFORM_FEEDBACK_BUFFER,
    GL_SHADER_STORAGE_BUFFER,    GL_ATOMIC_COUNTER_BUFFER};
} // namespace

// Does nothing until a device state exists. Every change this file makes to the element array
// binding calls it.
void ApiGLES::SetWorldMatrixDirty()
{
    if (g_DeviceStateGLES != nullptr)
        g_DeviceStateGLES->worldMatrixDirty = true;
}

// slot must be below kBufferTargetSingleCount, because m_BufferBinding has only six entries. While
// the cache is invalid, the call always reaches GL and records the name. After that, later repeats
// of the same name are skipped.
void ApiGLES::BindBufferSlot(gl::BufferTarget slot, GLuint buffer)
{
    if (m_CacheValid && m_BufferBinding[slot] == buffer)
        return;
    m_BufferBinding[slot] = buffer;
    glBindBuffer(kBufferTargets[slot], buffer);
    if (slot == gl::kElementArrayBuffer)
        SetWorldMatrixDirty();
}

// Indexed targets have no single binding, so they read as 0. For example, kUniformBuffer (6)
// returns 0.
GLuint ApiGLES::GetBufferBinding(gl::BufferTarget target) const
{
    return target >= 0 && target < gl::kBufferTargetSingleCount ? m_BufferBinding[target] : 0;
}

void ApiGLES::BindReadBuffer(GLuint buffer)
{
    BindBufferSlot(gl::kCopyReadBuffer, buffer);
}

void ApiGLES::BindDrawIndirectBuffer(GLuint buffer)
{
    BindBufferSlot(gl::kDrawIndirectBuffer, buffer);
}

void ApiGLES::BindDispatchIndirectBuffer(GLuint buffer)
{
    BindBufferSlot(gl::kDispatchIndirectBuffer, buffer);
}

// Picks the single slot that buffer storage calls go through. With useBufferOwnTarget false and
// defaultBufferTarget 1, every request maps to kArrayBuffer. A default outside 0..5, such as 7,
// also falls back to kArrayBuffer. With useBufferOwnTarget true, a request for kUniformBuffer (6)
// still takes the default.
gl::BufferTarget ApiGLES::MemoryTarget(gl::BufferTarget target) const
{
    // Requested targets are honoured only by drivers that keep a buffer to its first target.
    if (m_Caps->gles.useBufferOwnTarget && target >= 0 && target < gl::kBufferTargetSingleCount)
        return target;
    const gl::BufferTarget fallback = static_cast<gl::BufferTarget>(m_Caps->gles.defaultBufferTarget);
    return fallback >= 0 && fallback < gl::kBufferTargetSingleCount ? fallback : gl::kArrayBuffer;
}

// Returns the GL enum of the slot actually bound, so the following data call uses the same target.
GLenum ApiGLES::BindMemoryBuffer(GLuint buffer, gl::BufferTarget target)
{
    const gl::BufferTarget slot = MemoryTarget(target);
    BindBufferSlot(slot, buffer);
    return kBufferTargets[slot];
}

// Reaches GL even when the cache already holds 0.
void ApiGLES::UnbindMemoryBuffer(gl::BufferTarget target)
{
    const gl::BufferTarget slot = MemoryTarget(target);
    m_BufferBinding[slot] = 0;
    glBindBuffer(kBufferTargets[slot], 0);
}

// cacheSize is the smaller of the probed driver limit and the array size. For example, a driver
// limit of 36 uniform bindings makes index 40 a silent no-op, even though the array holds 64.
void ApiGLES::BindIndexedBuffer(GLenum target, GLuint* cache, int cacheSize, GLuint index, GLuint buffer)
{
    // Binding numbers come from shader assets and the driver: past the cache, nothing is bound.
    if (index >= static_cast<GLuint>(cacheSize))
        return;
    if (m_CacheValid && cache[index] == buffer)
        return;
    cache[index] = buffer;
    glBindBufferBase(target, index, buffer);
}

void ApiGLES::BindUniformBuffer(GLuint index, GLuint buffer)
{
    BindIndexedBuffer(GL_UNIFORM_BUFFER, m_UniformBufferBinding,
                      std::min(m_Caps->gles.maxUniformBufferBindings, kMaxUniformBufferBindings), index, buffer);
}

void ApiGLES::BindTransformFeedbackBuffer(GLuint index, GLuint buffer)
{
    BindIndexedBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, m_TransformFeedbackBufferBinding,
                      std::min(m_Caps->gles.maxTransformFeedbackBufferBindings, kMaxTransformFeedbackBufferBindings),
                      index, buffer);
}

void ApiGLES::BindShaderStorageBuffer(GLuint index, GLuint buffer)
{
    BindIndexedBuffer(GL_SHADER_STORAGE_BUFFER, m_ShaderStorageBufferBinding,
                      std::min(m_Caps->gles.maxShaderStorageBufferBindings, kMaxShaderStorageBufferBindings), index,
                      buffer);
}

void ApiGLES::BindAtomicCounterBuffer(GLuint index, GLuint buffer)
{
    BindIndexedBuffer(GL_ATOMIC_COUNTER_BUFFER, m_AtomicCounterBufferBinding,
                      std::min(m_Caps->gles.maxAtomicCounterBufferBindings, kMaxAtomicCounterBufferBindings), index,
                      buffer);
}

// The new name is first bound through MemoryTarget. It is left bound and cached there.
GLuint ApiGLES::CreateBuffer(gl::BufferTarget target, GLsizeiptr size, const void* data, GLenum usage)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    const GLenum glTarget = BindMemoryBuffer(buffer, target);
    glBufferData(glTarget, size, data, usage);
    return buffer;
}

// Replaces the storage of an existing name and hands back that same name.
GLuint ApiGLES::RecreateBuffer(GLuint buffer, gl::BufferTarget target, GLsizeiptr size, const void* data, GLenum usage)
{
    glBufferData(BindMemoryBuffer(buffer, target), size, data, usage);
    return buffer;
}

void ApiGLES::UploadBufferSubData(GLuint buffer, gl::BufferTarget target, GLintptr offset, GLsizeiptr size,
                                  const void* data)
{
    glBufferSubData(BindMemoryBuffer(buffer, target), offset, size, data);
}

// Map, unmap and flush each resolve the target through MemoryTarget. A mapping and its unmap or
// flush must therefore pass targets that resolve to the same slot.
void* ApiGLES::MapBuffer(GLuint buffer, gl::BufferTarget target, GLintptr offset, GLsizeiptr size, GLbitfield access)
{
    return glMapBufferRange(BindMemoryBuffer(buffer, target), offset, size, access);
}

void ApiGLES::UnmapBuffer(GLuint buffer, gl::BufferTarget target)
{
    glUnmapBuffer(BindMemoryBuffer(buffer, target));
}

void ApiGLES::FlushBuffer(GLuint buffer, gl::BufferTarget target, GLintptr offset, GLsizeiptr size)
{
    glFlushMappedBufferRange(BindMemoryBuffer(buffer, target), offset, size);
}

// The destination goes to whatever slot MemoryTarget gives for copy-write, which may be the array
// buffer. The source always goes to GL_COPY_READ_BUFFER.
void ApiGLES::CopyBufferSubData(GLuint src, GLuint dst, GLintptr srcOffset, GLintptr dstOffset, GLsizeiptr size)
{
    BindBufferSlot(MemoryTarget(gl::kCopyWriteBuffer), dst);
    BindBufferSlot(gl::kCopyReadBuffer, src);
    // Recomputed so the copy names the same GL target the destination was bound to.
    const GLenum writeTarget = kBufferTargets[MemoryTarget(gl::kCopyWriteBuffer)];
    glCopyBufferSubData(GL_COPY_READ_BUFFER, writeTarget, srcOffset, dstOffset, size);
}

// The range is mapped write-only with its old contents invalidated, then filled with zero bytes.
// The unmap runs even when mapping returned null.
void ApiGLES::ClearBufferSubData(GLuint buffer, gl::BufferTarget target, GLintptr offset, GLsizeiptr size)
{
    void* data = MapBuffer(buffer, target, offset, size, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (data != nullptr)
        std::memset(data, 0, static_cast<std::size_t>(size));
    UnmapBuffer(buffer, target);
}

// GL may reuse a deleted name. So every cached binding that still holds this buffer is cleared
// first; otherwise a later bind of a new buffer with the same name would match the cache and be
// skipped. Single targets are checked only when their feature exists. The indexed caches are
// scanned over their full array sizes. The name ends as kInvalidValue, so a second delete returns
// early.
void ApiGLES::DeleteBuffer(GLuint& buffer)
{
    if (buffer == 0 || buffer == kInvalidValue)
        return;
    const GraphicsCapsGLES& gles = m_Caps->gles;
    auto unbind = [&](gl::BufferTarget slot)
    {
        if (m_BufferBinding[slot] != buffer)
            return;
        m_BufferBinding[slot] = 0;
        glBindBuffer(kBufferTargets[slot], 0);
        if (slot == gl::kElementArrayBuffer)
            SetWorldMatrixDirty();
    };
    unbind(gl::kArrayBuffer);
    unbind(gl::kElementArrayBuffer);
    if (gles.hasCopyBuffer)
    {
        unbind(gl::kCopyReadBuffer);
        unbind(gl::kCopyWriteBuffer);
    }
    if ((m_Caps->shaderCaps & gles::kShaderReqCompute) != 0)
        unbind(gl::kDispatchIndirectBuffer);
    if (gles.hasIndirectDraw)
        unbind(gl::kDrawIndirectBuffer);
    auto unbindIndexed = [&](GLenum target, GLuint* cache, int count)
    {
        for (int i = 0; i < count; ++i)
            if (cache[i] == buffer)
            {
                cache[i] = 0;
                glBindBufferBase(target, static_cast<GLuint>(i), 0);
            }
    };
    unbindIndexed(GL_UNIFORM_BUFFER, m_UniformBufferBinding, kMaxUniformBufferBindings);
    unbindIndexed(GL_TRANSFORM_FEEDBACK_BUFFER, m_TransformFeedbackBufferBinding, kMaxTransformFeedbackBufferBindings);
    unbindIndexed(GL_SHADER_STORAGE_BUFFER, m_ShaderStorageBufferBinding, kMaxShaderStorageBufferBindings);
    unbindIndexed(GL_ATOMIC_COUNTER_BUFFER, m_AtomicCounterBufferBinding, kMaxAtomicCounterBufferBindings);
    glDeleteBuffers(1, &buffer);
    buffer = kInvalidValue;
}

// The handle records the context that is current now. HandleName later turns its name into
// kInvalidValue when it is used under another context.
gl::VertexArrayHandle ApiGLES::CreateVertexArray()
{
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    return gl::VertexArrayHandle(name, m_Context);
}

// A name from another context reaches GL as kInvalidValue. The caller's handle is reset to name 0
// with the default context value.
void ApiGLES::DeleteVertexArray(gl::VertexArrayHandle& array)
{
    const GLuint name = HandleName(array.name, array.context);
    glDeleteVertexArrays(1, &name);
    array = gl::VertexArrayHandle();
}

bool ApiGLES::IsVertexArray(gl::VertexArrayHandle array)
{
    return glIsVertexArray(HandleName(array.name, array.context)) == GL_TRUE;
}

// Name 0 means the default array whatever its context, so two zero names count as equal. Otherwise
// the name and context must both match. Any real change bumps the generation.
void ApiGLES::BindVertexArray(gl::VertexArrayHandle array)
{
    if (m_CacheValid && ((array.name == 0 && m_VertexArrayBinding.name == 0) || array == m_VertexArrayBinding))
        return;
    m_VertexArrayBinding = array;
    ++m_VertexStateGeneration;
    glBindVertexArray(HandleName(array.name, array.context));
}

// Indices of 15 and up are ignored. Each attribute owns one bit of m_EnabledVertexAttribs.
void ApiGLES::EnableVertexArrayAttrib(GLuint index)
{
    if (index >= static_cast<GLuint>(kMaxVertexAttributes))
        return;
    const std::uint32_t bit = 1u << index;
    if (m_CacheValid && (m_EnabledVertexAttribs & bit) != 0)
        return;
    m_EnabledVertexAttribs |= bit;
    ++m_VertexStateGeneration;
    glEnableVertexAttribArray(index);
}

void ApiGLES::DisableVertexArrayAttrib(GLuint index)
{
    if (index >= static_cast<GLuint>(kMaxVertexAttributes))
        return;
    const std::uint32_t bit = 1u << index;
    if (m_CacheValid && (m_EnabledVertexAttribs & bit) == 0)
        return;
    m_EnabledVertexAttribs &= ~bit;
    ++m_VertexStateGeneration;
    glDisableVertexAttribArray(index);
}

// The attribute is enabled or disabled by stride before the cache compare, so a matching
// description still corrects the enable bit. A stride of 0 sets a constant value instead of a
// pointer.
bool ApiGLES::SetVertexArrayAttrib(GLuint index, GLuint buffer, int format, std::uint8_t dimension, GLuint stride,
                                   const void* pointer)
{
    if (!TranslateGLES::IsValidVertexFormat(format))
    {
        ErrorString(Format("OpenGL: vertex format %d is outside the vertex format table", format));
        return false;
    }
    if (index >= static_cast<GLuint>(kMaxVertexAttributes))
    {
        ErrorString(
            Format("OpenGL: vertex attribute %u is beyond the %d the device uses", index, kMaxVertexAttributes));
        return false;
    }
    if (stride != 0)
        EnableVertexArrayAttrib(index);
    else
        DisableVertexArrayAttrib(index);
    VertexArray wanted;
    wanted.buffer = buffer;
    wanted.format = static_cast<std::uint16_t>(format);
    wanted.dimension = dimension;
    wanted.stride = stride;
    wanted.pointer = pointer;
    if (m_CacheValid && m_VertexArrays[index] == wanted)
        return true;
    m_VertexArrays[index] = wanted;
    ++m_VertexStateGeneration;
    // glVertexAttribPointer captures the array buffer bound at the time of the call, so this bind
    // must come first. The stride-0 path binds it too.
    BindArrayBuffer(buffer);
    if (stride != 0)
    {
        // The low 32 bits give the GL component type. Bit 32 selects the integer pointer call, and
        // bit 33 requests normalisation.
        const std::uint64_t desc = translate->GetVertexFormatDesc(format);
        const GLenum type = static_cast<GLenum>(desc & 0xFFFFFFFFu);
        if ((desc & (1ull << 32)) != 0)
            glVertexAttribIPointer(index, dimension, type, static_cast<GLsizei>(stride), pointer);
        else
            glVertexAttribPointer(index, dimension, type, (desc & (1ull << 33)) != 0 ? GL_TRUE : GL_FALSE,
                                  static_cast<GLsizei>(stride), pointer);
        return true;
    }
    // With a stride of 0, the pointer value is used as a code, not an address. With format 0, code
    // 0 gives (0,0,-1,0) and any other code gives (1,0,0,-1). With any other format, code 0 gives
    // (0,0,0,1), code 4 gives (1,0,0,0) and code 8 gives all ones; any remaining code leaves all
    // zeros.
    const std::uintptr_t code = reinterpret_cast<std::uintptr_t>(pointer);
    GLfloat value[4] = {0, 0, 0, 0};
    if (format == 0)
    {
        if (code == 0)
            value[2] = -1.0f;
        else
        {
            value[0] = 1.0f;
            value[3] = -1.0f;
        }
    }
    else if (code == 0)
        value[3] = 1.0f;
    else if (code == 4)
        value[0] = 1.0f;
    else if (code == 8)
        value[0] = value[1] = value[2] = value[3] = 1.0f;
    glVertexAttrib4fv(index, value);
    return true;
}
