// Compute on the OpenGL device: compute programs and their reflected kernels, compute
// constant buffers, uniforms, resource binding (textures, storage buffers, images, buffer
// textures, and the hidden counters of append and counter buffers, which all live in one
// shared atomic-counter buffer while a program reads them), dispatches, CPU access to
// compute buffers, random-write targets of draws and draws without vertex input. Writes by
// shaders are stamped with barrier times so that a barrier is issued only before a use that
// needs it (the tracking of the draw path).
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"

#include "runtime/gfxdevice/opengles/BufferGLES.h"
#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"
#include "runtime/gfxdevice/opengles/DataBufferGLES.h"
#include "runtime/gfxdevice/opengles/GpuProgramParamsGLES.h"
#include "runtime/gfxdevice/opengles/TextureIdMapGLES.h"
#include "runtime/gfxdevice/opengles/TranslateGLES.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/shaders/ComputeShaderKernelStandIn.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
// Every barrier kind a dispatch may need before it runs.
constexpr std::uint32_t kDispatchBarrierMask = 0x382C;
// The draw mask with command barriers, for draws whose arguments come from a buffer.
constexpr std::uint32_t kIndirectDrawBarrierMask = 0x3C6F;
// Single barrier bits that the checks below OR into m_State.pendingBarriers when a resource was
// written after the last barrier of that kind.
constexpr std::uint32_t kTextureFetchBit = 0x8;
constexpr std::uint32_t kShaderImageAccessBit = 0x20;
constexpr std::uint32_t kCommandBit = 0x40;
constexpr std::uint32_t kBufferUpdateBit = 0x200;
constexpr std::uint32_t kAtomicCounterBit = 0x1000;
constexpr std::uint32_t kShaderStorageBit = 0x2000;
// Bit of a buffer's target flags marking it as a source of indirect arguments; such buffers also
// need a command barrier after a shader writes them.
constexpr GfxBufferTarget kIndirectArgumentsTarget = 0x40;
// Byte size of the shared atomic-counter buffer; each counter takes a 4-byte slot at its reflected
// offset, so an offset of 8 lands in slot 2.
constexpr std::uint32_t kSharedCounterBufferSize = 1024;
// Binding value that SetComputeBuffer treats as no binding: the barrier and counter handling after
// the binding step still runs.
constexpr int kNoBinding = 0x7FFFFFFF;
// Bindings from here upward, and negative ones other than kNoBinding, go to buffer-texture views
// instead of storage-buffer binding points.
constexpr int kFirstBufferTextureBinding = 0x40000000;
// Set in a buffer-texture binding to bind the view as a sampled texture; clear means the view is
// bound as an image.
constexpr std::uint32_t kSamplerBindingBit = 0x80000000u;
// Number of random-write slots the setters accept, indices 0 to 7.
constexpr int kRandomWriteTargets = 8;

// The handle's object points to the heap cell CreateComputeProgram allocates; an invalid handle
// yields 0, which every caller here treats as no program.
GLuint ProgramOf(ComputeProgramHandle handle)
{
    return handle.IsValid() ? *static_cast<const GLuint*>(handle.object) : 0;
}

// Constant-buffer handles carry the compute buffer ID in the pointer value itself, as
// CreateComputeConstantBuffers stores it; nothing is dereferenced.
ComputeBufferID IdOf(ConstantBufferHandle handle)
{
    return ComputeBufferID(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle.object)));
}

// Converts one reflected uniform into the kernel's form; the type code 0 for float, 1 for int and
// 2 for anything else is the one SetComputeUniform switches on, where 2 is sent as unsigned.
ComputeShaderParam ToKernelParam(const GpuProgramParameters::ValueParameter& value)
{
    ComputeShaderParam param;
    param.name = value.m_Name;
    param.type = value.m_Type == kShaderParamFloat ? 0 : value.m_Type == kShaderParamInt ? 1 : 2;
    // For loose uniforms the offset holds the GL location, which SetComputeUniform passes straight
    // to the glProgramUniform entry points.
    param.offset = value.m_Index;
    param.arraySize = value.GetElementCount();
    // A kernel writes a vector as one column of rows, a matrix as it is.
    if (value.IsMatrix())
    {
        param.rowCount = value.m_RowCount;
        param.colCount = value.m_ColCount;
    }
    else
    {
        // A vec3 therefore becomes rowCount 3 and colCount 1, which SetComputeUniform maps to the
        // 3-component vector entry point.
        param.rowCount = value.m_ColCount;
        param.colCount = 1;
    }
    return param;
}

// Linear search by name returning the first match as its resource base, or null when absent; the
// entry type must convert to ComputeShaderResource*.
template <typename T>
ComputeShaderResource* FindByName(dynamic_array<T>& list, const Quellform::FastPropertyName& name)
{
    for (T& entry : list)
        if (entry.name == name)
            return &entry;
    return nullptr;
}
} // namespace

// ---- Programs --------------------------------------------------------------------------------

ComputeProgramHandle GfxDeviceGLES::CreateComputeProgram(const std::uint8_t* code, std::size_t codeSize)
{
    // Without compute support or code no handle is made, and the invalid handle makes every other
    // entry point here do nothing for it.
    if ((m_Api.GetCaps().shaderCaps & gles::kShaderReqCompute) == 0 || code == nullptr)
        return ComputeProgramHandle();
    // The blob is not terminated: the driver gets its bytes up to the first zero.
    const std::string source(reinterpret_cast<const char*>(code), strnlen(reinterpret_cast<const char*>(code), codeSize));
    // strnlen stops at codeSize, so a blob with no zero byte is passed whole; the std::string
    // supplies the terminator the driver call needs.
    GLuint shader = m_Api.CreateShader(gl::kComputeShaderStage, source.c_str());
    // A shader that fails CheckShader yields an invalid handle.
    if (!m_Api.CheckShader(shader, false, 0))
        return ComputeProgramHandle();
    GLuint program = m_Api.CreateComputeProgram(shader);
    // The shader object is not used again once the program is built from it, so it is deleted
    // before the link result is checked.
    m_Api.DeleteShader(shader);
    if (!m_Api.CheckProgram(program))
    {
        ErrorString("ERROR: Unable to link compute shader!");
        return ComputeProgramHandle();
    }
    // The GL name is boxed on the heap so the handle can carry it as a pointer;
    // DestroyComputeProgram frees this cell.
    GLuint* cell = PLX_NEW(GLuint, kMemGfxDevice)(program);
    return ComputeProgramHandle(cell);
}

void GfxDeviceGLES::DestroyComputeProgram(ComputeProgramHandle& program)
{
    if (!program.IsValid())
        return;
    GLuint* cell = static_cast<GLuint*>(program.object);
    // Unbinding first keeps the device's current program from naming the program about to be
    // deleted.
    if (m_Api.GetCurrentProgram() == *cell)
        m_Api.BindProgram(0, false);
    m_Api.DeleteProgram(*cell);
    PLX_DELETE(cell, kMemGfxDevice);
    // Resetting leaves the caller's handle invalid, so a second destroy returns at the IsValid
    // check.
    program.Reset();
}

// Fills a kernel's resource tables from the program's reflection. With preserve false the texture,
// buffer and image lists are rebuilt from scratch; with preserve true existing entries keep their
// order and only their bind points are refreshed, images the program no longer has are dropped,
// and new names are not added. uniforms is appended to and cbs is shared across calls, matched by
// name.
void GfxDeviceGLES::ResolveComputeProgramResources(ComputeProgramHandle handle, ComputeShaderKernel& kernel,
                                                   ComputeShaderCBArray& cbs, ComputeShaderParamArray& uniforms,
                                                   bool preserve)
{
    const GLuint program = ProgramOf(handle);
    if (program == 0)
        return;
    if (!preserve)
    {
        kernel.outBuffers.clear();
        kernel.outBufferBindPoints.clear();
        kernel.textures.clear();
        kernel.inBuffers.clear();
    }
    // Constant-buffer bindings are rebuilt on every call, preserve or not.
    kernel.cbs.clear();

    // Makes the program current through the state cache before its parameters are queried.
    gles::UseGLSLProgram(m_State, program, false, 0, 0);
    GpuProgramParameters params;
    FillParamsBaseGLES(m_Api, program, params, nullptr, nullptr, 0);
    GLint groupSize[3] = {1, 1, 1};
    // The query gives the local size declared in the shader; the defaults and the clamp to at
    // least 1 keep a zero or unfilled component from giving a zero group size, so {8, 8, 0}
    // becomes {8, 8, 1}.
    m_Api.glGetProgramiv(program, GL_COMPUTE_WORK_GROUP_SIZE, groupSize);
    for (int i = 0; i < 3; ++i)
        kernel.threadGroupSize[i] = static_cast<std::uint32_t>(std::max(groupSize[i], 1));

    // Loose uniforms are appended; the array is not cleared here.
    for (const GpuProgramParameters::ValueParameter& value : params.GetValueParams())
        uniforms.push_back(ToKernelParam(value));

    for (const GpuProgramParameters::ConstantBuffer& block : params.GetConstantBuffers())
    {
        // A block already present in cbs, for example from another kernel of the same shader, is
        // reused; with several entries of one name the last match wins.
        ComputeShaderCB* cb = nullptr;
        for (ComputeShaderCB& entry : cbs)
            if (entry.name == block.m_Name)
                cb = &entry;
        if (cb == nullptr)
        {
            ComputeShaderCB added;
            added.name = block.m_Name;
            added.byteSize = static_cast<std::int32_t>(block.m_Size);
            cbs.push_back(added);
            cb = &cbs.back();
        }
        // Members are filled only once per block, so the first kernel that reflects a block fixes
        // its layout in cbs.
        if (cb->params.empty())
            for (const GpuProgramParameters::ValueParameter& member : block.m_ValueParams)
                cb->params.push_back(ToKernelParam(member));
        // The kernel records only the block's name and binding index; size and member layout live
        // in the shared cbs entry.
        ComputeShaderResource binding;
        binding.name = block.m_Name;
        binding.bindPoint = block.m_BindIndex;
        kernel.cbs.push_back(binding);
    }

    const dynamic_array<GfxSamplerParam>& samplers = params.GetSamplers();
    // Looks up the sampler state reflected for a texture unit; -1 means no unit or no sampler
    // reflected on it.
    auto samplerExtra = [&](int unit) -> std::int32_t {
        if (unit < 0)
            return -1;
        for (const GfxSamplerParam& sampler : samplers)
            if (sampler.bindPoint == unit)
                return static_cast<std::int32_t>(sampler.sampler);
        return -1;
    };
    for (const GpuProgramParameters::TextureParameter& texture : params.GetTextureParams())
    {
        const std::int32_t samplerUnit = texture.m_SamplerIndex < 0 ? -1 : texture.m_SamplerIndex;
        // In preserve mode a texture name may sit in either list, as a texture or as a buffer read
        // through a texture, so both are searched; unknown names are skipped.
        if (preserve)
        {
            ComputeShaderResource* entry = FindByName(kernel.textures, texture.m_Name);
            if (entry == nullptr)
                entry = FindByName(kernel.inBuffers, texture.m_Name);
            if (entry != nullptr)
            {
                entry->bindPoint = texture.m_Index;
                entry->samplerBindPoint = samplerUnit;
                entry->samplerExtra = samplerExtra(samplerUnit);
            }
            continue;
        }
        ComputeShaderResource added;
        added.name = texture.m_Name;
        added.bindPoint = texture.m_Index;
        added.samplerBindPoint = samplerUnit;
        added.samplerExtra = samplerExtra(samplerUnit);
        kernel.textures.push_back(added);
    }

    const dynamic_array<GpuProgramParameters::UAVParameter>& images = params.GetUAVParams();
    if (preserve)
    {
        // Walks backwards so erasing entry i leaves the indices still to visit unchanged.
        for (std::size_t i = kernel.outBuffers.size(); i-- > 0;)
        {
            const GpuProgramParameters::UAVParameter* found = nullptr;
            for (const GpuProgramParameters::UAVParameter& image : images)
                if (image.m_Name == kernel.outBuffers[i].name)
                    found = &image;
            if (found != nullptr)
            {
                // Only the low 16 bits take the new image unit and the upper half of the stored
                // bind point is kept: 0x00030005 with unit 2 becomes 0x00030002.
                std::int32_t& bind = kernel.outBuffers[i].bindPoint;
                bind = static_cast<std::int32_t>((static_cast<std::uint32_t>(bind) & 0xFFFF0000u) |
                                                 (static_cast<std::uint32_t>(found->m_Index) & 0xFFFFu));
                if (i < kernel.outBufferBindPoints.size())
                    kernel.outBufferBindPoints[i] = found->m_Index;
            }
            else
            {
                // An image the program no longer has is removed together with its parallel
                // bind-point entry, so both lists stay index-aligned.
                kernel.outBuffers.erase(kernel.outBuffers.begin() + i);
                if (i < kernel.outBufferBindPoints.size())
                    kernel.outBufferBindPoints.erase(kernel.outBufferBindPoints.begin() + i);
            }
        }
    }
    else
        for (const GpuProgramParameters::UAVParameter& image : images)
        {
            ComputeShaderResource added;
            added.name = image.m_Name;
            added.bindPoint = image.m_Index;
            kernel.outBuffers.push_back(added);
            // New images start with -1 in the parallel list, keeping it as long as outBuffers.
            kernel.outBufferBindPoints.push_back(-1);
        }

    for (const GpuProgramParameters::BufferParameter& buffer : params.GetBufferParams())
    {
        if (preserve)
        {
            // Only buffers already listed are updated; new storage buffers are not added while
            // preserving.
            if (ComputeShaderResource* entry = FindByName(kernel.inBuffers, buffer.m_Name))
                entry->bindPoint = buffer.m_Index;
            continue;
        }
        ComputeShaderResource added;
        added.name = buffer.m_Name;
        added.bindPoint = buffer.m_Index;
        kernel.inBuffers.push_back(added);
    }
}

// ---- Constant buffers and uniforms -----------------------------------------------------------

void GfxDeviceGLES::CreateComputeConstantBuffers(std::uint32_t count, const std::uint32_t* sizes,
                                                 ConstantBufferHandle* outBuffers)
{
    // Every slot of outBuffers is first reset to an invalid handle, so a device without compute,
    // or a call without sizes, returns count invalid handles.
    if (outBuffers == nullptr)
        return;
    const bool compute = (m_Api.GetCaps().shaderCaps & gles::kShaderReqCompute) != 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        outBuffers[i] = ConstantBufferHandle();
        if (!compute || sizes == nullptr)
            continue;
        // A fresh compute buffer ID keys the data buffer in m_ComputeDataBuffers, and the same ID
        // becomes the handle's value that IdOf reads back.
        const ComputeBufferID id = GfxDevice::CreateComputeBufferID();
        m_ComputeDataBuffers[id.m_ID] = GetBufferManagerGLES().AcquireBuffer(sizes[i], DataBufferGLES::kConstant, false);
        outBuffers[i] = ConstantBufferHandle(reinterpret_cast<void*>(static_cast<std::uintptr_t>(id.m_ID)));
    }
}

// Releases each valid handle's data buffer, removes its map entry and invalidates the handle;
// invalid or unknown handles are left as they are.
void GfxDeviceGLES::DestroyComputeConstantBuffers(std::uint32_t count, ConstantBufferHandle* buffers)
{
    if (buffers == nullptr)
        return;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (!buffers[i].IsValid())
            continue;
        const auto found = m_ComputeDataBuffers.find(IdOf(buffers[i]).m_ID);
        if (found == m_ComputeDataBuffers.end())
            continue;
        if (found->second != nullptr)
            found->second->Release();
        m_ComputeDataBuffers.erase(found);
        buffers[i] = ConstantBufferHandle();
    }
}

// For each buffer with a valid bind point, re-uploads its bytes when its bit in dirtyMask is set
// and then binds it as a uniform buffer, so clean buffers are still rebound. Buffers from index 32
// on have no dirty bit and are only bound.
void GfxDeviceGLES::UpdateComputeConstantBuffers(std::uint32_t count, ConstantBufferHandle* buffers,
                                                 std::uint32_t dirtyMask, std::size_t dataSize,
                                                 const std::uint8_t* data, const std::uint32_t* sizes,
                                                 const std::uint32_t* offsets, const int* bindPoints)
{
    if (buffers == nullptr || sizes == nullptr || offsets == nullptr || bindPoints == nullptr)
        return;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (bindPoints[i] < 0 || !buffers[i].IsValid())
            continue;
        const auto found = m_ComputeDataBuffers.find(IdOf(buffers[i]).m_ID);
        if (found == m_ComputeDataBuffers.end() || found->second == nullptr)
            continue;
        // Held by reference so a replacement acquired below is stored back into the map.
        DataBufferGLES*& buffer = found->second;
        if (i < 32 && (dirtyMask & (1u << i)) != 0)
        {
            // The values come from the shader's asset: never read past what was passed.
            if (data == nullptr || offsets[i] > dataSize || sizes[i] > dataSize - offsets[i])
            {
                ErrorString(Format("OpenGL: compute constant buffer %u wants %u bytes at %u of %zu", i, sizes[i],
                                   offsets[i], dataSize));
                continue;
            }
            // A buffer whose update would stall, or one too small for the new size, is swapped for
            // a freshly acquired one instead of overwritten; a smaller upload into a larger buffer
            // reuses it.
            if (buffer->UpdateCausesStall() || buffer->GetSize() < sizes[i])
            {
                buffer->Release();
                buffer = GetBufferManagerGLES().AcquireBuffer(sizes[i], DataBufferGLES::kConstant, false);
            }
            // The bytes always go to the start of the buffer, read from data at this buffer's
            // offset.
            buffer->Upload(0, sizes[i], data + offsets[i]);
        }
        m_Api.BindUniformBuffer(static_cast<GLuint>(bindPoints[i]), buffer->GetBuffer());
    }
}

// Sets a loose uniform on the program without making it current. byteSize is counted in 4-byte
// elements against rows times columns times array size: a float4x4[2] expects 32, so 40 elements
// warn and only the first 32 are sent, while 30 elements are refused.
void GfxDeviceGLES::SetComputeUniform(ComputeProgramHandle handle, ComputeShaderParam& param, std::size_t byteSize,
                                      const void* data)
{
    const GLuint program = ProgramOf(handle);
    if (program == 0 || data == nullptr)
        return;
    const int elements = static_cast<int>(byteSize / 4);
    const int expected = param.rowCount * param.colCount * param.arraySize;
    if (elements > expected)
        WarningString(Format("ComputeShader: Trying to set uniform with %i elements whereas only %i were expected. "
                             "The excess data is being discarded.",
                             elements, expected));
    else if (elements < expected)
    {
        ErrorString(Format("ComputeShader: Trying to set uniform with %i elements whereas %i were expected. Could "
                           "not set uniform.",
                           elements, expected));
        return;
    }
    const GLint location = param.offset;
    const GLsizei count = param.arraySize;
    const int rows = param.rowCount;
    const int cols = param.colCount;
    // Shapes outside 1 to 4 have no GL entry point and return without setting anything.
    if (rows < 1 || rows > 4 || cols < 1 || cols > 4)
        return;
    if (param.type == 0)
    {
        const GLfloat* values = static_cast<const GLfloat*>(data);
        if (cols == 1)
        {
            PFNGLPROGRAMUNIFORM1FVPROC vectors[4] = {m_Api.glProgramUniform1fv, m_Api.glProgramUniform2fv,
                                                     m_Api.glProgramUniform3fv, m_Api.glProgramUniform4fv};
            // Each entry point may be absent on a given context; a null pointer sets nothing.
            if (vectors[rows - 1] != nullptr)
                vectors[rows - 1](program, location, count, values);
            return;
        }
        if (rows == 1)
            return; // a row of columns has no entry point
        // Indexed (columns - 2) * 3 + (rows - 2), as GL names them: Matrix{columns}x{rows}.
        PFNGLPROGRAMUNIFORMMATRIX2FVPROC matrices[9] = {
            m_Api.glProgramUniformMatrix2fv,   m_Api.glProgramUniformMatrix2x3fv, m_Api.glProgramUniformMatrix2x4fv,
            m_Api.glProgramUniformMatrix3x2fv, m_Api.glProgramUniformMatrix3fv,   m_Api.glProgramUniformMatrix3x4fv,
            m_Api.glProgramUniformMatrix4x2fv, m_Api.glProgramUniformMatrix4x3fv, m_Api.glProgramUniformMatrix4fv};
        // With 3 columns and 4 rows the index is (3 - 2) * 3 + (4 - 2) = 5, the Matrix3x4fv entry;
        // values are taken column-major, as no transpose is requested.
        PFNGLPROGRAMUNIFORMMATRIX2FVPROC entry = matrices[(cols - 2) * 3 + (rows - 2)];
        if (entry != nullptr)
            entry(program, location, count, GL_FALSE, values);
        return;
    }
    // Integer uniforms use only the row count to pick the entry point; the column count is not
    // consulted.
    if (param.type == 1)
    {
        PFNGLPROGRAMUNIFORM1IVPROC vectors[4] = {m_Api.glProgramUniform1iv, m_Api.glProgramUniform2iv,
                                                 m_Api.glProgramUniform3iv, m_Api.glProgramUniform4iv};
        if (vectors[rows - 1] != nullptr)
            vectors[rows - 1](program, location, count, static_cast<const GLint*>(data));
        return;
    }
    // Every other type code is sent as unsigned integers.
    PFNGLPROGRAMUNIFORM1UIVPROC vectors[4] = {m_Api.glProgramUniform1uiv, m_Api.glProgramUniform2uiv,
                                              m_Api.glProgramUniform3uiv, m_Api.glProgramUniform4uiv};
    if (vectors[rows - 1] != nullptr)
        vectors[rows - 1](program, location, count, static_cast<const GLuint*>(data));
}

// ---- Resources -----------------------------------------------------------------------------

void GfxDeviceGLES::RegisterComputeBuffer(BufferGLES* buffer)
{
    // Only buffers with a valid compute ID and compute state are entered, which makes them
    // reachable through FindComputeBuffer; a later buffer with the same ID replaces the earlier
    // one.
    if (buffer != nullptr && buffer->GetDesc().computeBufferID.IsValid() && buffer->GetComputeState() != nullptr)
        m_ComputeBuffers[buffer->GetDesc().computeBufferID.m_ID] = buffer;
}

void GfxDeviceGLES::UnregisterComputeBuffer(BufferGLES* buffer)
{
    if (buffer == nullptr)
        return;
    const auto found = m_ComputeBuffers.find(buffer->GetDesc().computeBufferID.m_ID);
    // Erases only while the map still points at this buffer, so a newer registration under the
    // same ID survives.
    if (found != m_ComputeBuffers.end() && found->second == buffer)
        m_ComputeBuffers.erase(found);
    // Any shared counter slots the buffer holds are freed without copying their values back.
    for (BufferGLES*& owner : m_CounterOwners)
        if (owner == buffer)
            owner = nullptr;
    // The buffer-texture view SetComputeBuffer creates belongs to the buffer's state and is
    // deleted with it.
    if (ComputeBufferStateGLES* state = buffer->GetComputeState())
        if (state->bufferTexture.IsValid())
        {
            DeleteTexture(state->bufferTexture);
            state->bufferTexture = TextureID();
        }
}

// Releases every constant buffer and the shared counter buffer and forgets all slot owners;
// SetComputeBuffer acquires a new shared buffer on its next counter binding.
void GfxDeviceGLES::ReleaseComputeResources()
{
    for (auto& entry : m_ComputeDataBuffers)
        if (entry.second != nullptr)
            entry.second->Release();
    m_ComputeDataBuffers.clear();
    if (m_CounterBuffer != nullptr)
        m_CounterBuffer->Release();
    m_CounterBuffer = nullptr;
    std::fill(std::begin(m_CounterOwners), std::end(m_CounterOwners), nullptr);
}

// Invalid IDs and unregistered ones both give null.
BufferGLES* GfxDeviceGLES::FindComputeBuffer(ComputeBufferID id) const
{
    if (!id.IsValid())
        return nullptr;
    const auto found = m_ComputeBuffers.find(id.m_ID);
    return found != m_ComputeBuffers.end() ? found->second : nullptr;
}

// Returns the GL name of the argument buffer, or 0 when the ID is not registered, which makes each
// indirect caller skip its dispatch or draw.
GLuint GfxDeviceGLES::PrepareIndirectArguments(ComputeBufferID id)
{
    BufferGLES* buffer = FindComputeBuffer(id);
    if (buffer == nullptr)
        return 0;
    // Arguments a shader wrote need a command barrier before GL reads them, also when the
    // buffer was not bound again since.
    if (const ComputeBufferStateGLES* state = buffer->GetComputeState())
        if (m_State.lastBarrierTime[kBarrierCommand] < state->writeTime)
            m_State.pendingBarriers |= kCommandBit;
    // Records the use, as SetComputeBuffer does for bound buffers.
    buffer->RecordRender();
    return buffer->GetGLName();
}

GLuint GfxDeviceGLES::FindComputeBufferName(ComputeBufferID id) const
{
    const BufferGLES* buffer = FindComputeBuffer(id);
    return buffer != nullptr ? buffer->GetGLName() : 0;
}

// Binds one dispatch's or draw's resources: textures with their samplers, then read buffers, then
// written buffers and images. Each step only raises pending barrier bits; no barrier is issued
// here.
void GfxDeviceGLES::UpdateComputeResources(std::uint32_t textureCount, const TextureID* textures,
                                           const TextureDimension*, const int* textureBindPoints,
                                           std::uint32_t samplerCount, const std::uint32_t* samplers,
                                           std::uint32_t inBufferCount, const ComputeBufferID* inBuffers,
                                           const int* inBufferBindPoints, const ComputeBufferCounter* inBufferCounters,
                                           std::uint32_t outBufferCount, const ComputeBufferID* outBuffers,
                                           const TextureID* outTextures, const TextureDimension*,
                                           const std::uint32_t* outBufferBindPoints,
                                           const ComputeBufferCounter* outBufferCounters)
{
    if (textures != nullptr && textureBindPoints != nullptr)
        for (std::uint32_t i = 0; i < textureCount; ++i)
        {
            // Unknown texture IDs are skipped, leaving that unit as it was.
            GLESTexture* record = textures[i].IsValid() ? TextureIdMapGLES_Find(textures[i]) : nullptr;
            if (record == nullptr)
                continue;
            // A texture a shader wrote since the last texture-fetch barrier needs one before it is
            // sampled.
            if (m_State.lastBarrierTime[kBarrierTextureFetch] < record->writeTime)
                m_State.pendingBarriers |= kTextureFetchBit;
            // Without a sampler word all bits are set; the upper 16 bits select an inline sampler,
            // and values at or past kInlineSamplerCount select none.
            const std::uint32_t sampler = samplers != nullptr && i < samplerCount ? samplers[i] : 0xFFFFFFFFu;
            const std::uint32_t inlineKey = sampler >> 16;
            // Only the low 16 bits of the bind point name the texture unit.
            gles::SetTexture(m_State, record->texture, record->target,
                             static_cast<std::uint32_t>(textureBindPoints[i]) & 0xFFFFu,
                             inlineKey < static_cast<std::uint32_t>(kInlineSamplerCount) ? inlineKey : kNoInlineSampler);
        }
    // Read buffers are recorded as a GPU use but not as a write, so their write time is left
    // alone.
    if (inBuffers != nullptr && inBufferBindPoints != nullptr)
        for (std::uint32_t i = 0; i < inBufferCount; ++i)
            SetComputeBuffer(inBuffers[i], inBufferBindPoints[i],
                             inBufferCounters != nullptr ? inBufferCounters[i] : ComputeBufferCounter(), true, false);
    if (outBufferBindPoints != nullptr)
        for (std::uint32_t i = 0; i < outBufferCount; ++i)
        {
            const std::uint32_t binding = outBufferBindPoints[i];
            // The high bit marks an image binding whose low 31 bits are the image unit; otherwise
            // the value is a buffer binding, treated as written by the shader and so stamped with
            // a new write time.
            if ((binding & 0x80000000u) != 0)
            {
                if (outTextures != nullptr)
                    SetImageTexture(outTextures[i], static_cast<int>(binding & 0x7FFFFFFFu));
            }
            else if (outBuffers != nullptr)
                SetComputeBuffer(outBuffers[i], static_cast<int>(binding),
                                 outBufferCounters != nullptr ? outBufferCounters[i] : ComputeBufferCounter(), false,
                                 true);
        }
}

// Moves a buffer's counter out of the shared buffer: while the buffer still owns its slot, the
// slot's 4 bytes are copied back into its own counter buffer after counter writes have landed, and
// the slot is freed. Its counterSlot becomes -1 either way.
void GfxDeviceGLES::SaveAndFreeCounterSlot(BufferGLES& owner)
{
    ComputeBufferStateGLES* state = owner.GetComputeState();
    if (state == nullptr || state->counterSlot < 0 || state->counterSlot >= kCounterSlots)
        return;
    const int slot = state->counterSlot;
    if (m_CounterOwners[slot] == &owner)
    {
        // The copy reads what shaders wrote through the atomic counter, so the counter barrier
        // must be in place first.
        gles::MemoryBarrierImmediate(m_State, kBarrierAtomicCounter, state->counterWriteTime);
        if (owner.GetCounterBuffer() != nullptr && m_CounterBuffer != nullptr)
            owner.GetCounterBuffer()->CopySubData(*m_CounterBuffer, static_cast<std::size_t>(slot) * 4, 0, 4);
        m_CounterOwners[slot] = nullptr;
    }
    state->counterSlot = -1;
}

// Binds one compute buffer and keeps its barrier and counter bookkeeping. binding picks storage
// buffer, buffer-texture sampler or buffer-texture image; recordRender marks a use and written
// stamps a new write time. When counter names a binding point, the buffer's hidden counter is
// placed in the shared counter buffer at the reflected offset and that buffer is bound there.
void GfxDeviceGLES::SetComputeBuffer(ComputeBufferID id, int binding, ComputeBufferCounter counter, bool recordRender,
                                     bool written)
{
    BufferGLES* buffer = FindComputeBuffer(id);
    ComputeBufferStateGLES* state = buffer != nullptr ? buffer->GetComputeState() : nullptr;
    if (state == nullptr)
        return;

    // No binding: only the bookkeeping below runs.
    if (binding == kNoBinding)
    {
    }
    else if (binding >= 0 && binding < kFirstBufferTextureBinding)
        m_Api.BindShaderStorageBuffer(static_cast<GLuint>(binding), buffer->GetGLName());
    else if (m_Api.GetCaps().gles.hasTextureBuffer)
    {
        GLESTexture* view = state->bufferTexture.IsValid() ? TextureIdMapGLES_Find(state->bufferTexture) : nullptr;
        // The view is made once per buffer as a 32-bit float texture over the buffer's storage and
        // kept in its state until UnregisterComputeBuffer.
        if (view == nullptr)
        {
            state->bufferTexture = GfxDevice::CreateTextureID();
            view = TextureIdMapGLES_QueryOrAlloc(state->bufferTexture);
            view->texture = m_Api.GenTexture();
            view->target = GL_TEXTURE_BUFFER;
            view->format = kFormatR32_SFloat;
            m_Api.CreateBufferTexture(view->texture, kFormatR32_SFloat, buffer->GetGLName());
            view->internalFormat = m_Api.translate->GetFormatDesc(kFormatR32_SFloat).internalFormat;
        }
        const std::uint32_t bits = static_cast<std::uint32_t>(binding);
        // A set high bit binds the view for sampling on unit bits & 0xFFFF; otherwise the low 30
        // bits give the image unit, so 0x40000003 binds image unit 3.
        if ((bits & kSamplerBindingBit) != 0)
        {
            if (m_State.lastBarrierTime[kBarrierTextureFetch] < view->writeTime)
                m_State.pendingBarriers |= kTextureFetchBit;
            gles::SetTexture(m_State, view->texture, GL_TEXTURE_BUFFER, bits & 0xFFFFu, kNoInlineSampler);
        }
        else
            SetImageTexture(state->bufferTexture, static_cast<int>(bits & 0x3FFFFFFFu));
    }

    if (recordRender)
        buffer->RecordRender();
    // These checks run before the write stamp below, so they compare against the previous writer
    // and not against this binding.
    if (m_State.lastBarrierTime[kBarrierShaderStorage] < state->writeTime)
        m_State.pendingBarriers |= kShaderStorageBit;
    // An indirect-argument buffer bound here may later feed a command, so it also raises the
    // command barrier.
    if ((buffer->GetDesc().target & kIndirectArgumentsTarget) != 0 &&
        m_State.lastBarrierTime[kBarrierCommand] < state->writeTime)
        m_State.pendingBarriers |= kCommandBit;
    if (written)
    {
        // One past the current barrier time, so the write compares newer than every barrier time
        // recorded so far.
        state->writeTime = m_State.barrierTime + 1;
        if (buffer->GetDataBuffer() != nullptr)
            buffer->GetDataBuffer()->RecordUpdate();
    }

    // A negative bind point, or an offset with the top bit set, means there is no counter for this
    // buffer.
    if (counter.bindPoint < 0 || static_cast<std::int32_t>(counter.offset) < 0)
        return;
    // The offset comes from the program's reflection: one past the shared buffer would write
    // outside the slot table.
    if (counter.offset >= kSharedCounterBufferSize || buffer->GetCounterBuffer() == nullptr)
    {
        if (counter.offset >= kSharedCounterBufferSize)
            ErrorString(Format("OpenGL: counter offset %u is outside the %u-byte counter buffer", counter.offset,
                               kSharedCounterBufferSize));
        return;
    }
    // Remembered so CopyComputeBufferCount can tell that the buffer has a counter.
    state->counter = counter;
    // The shared counter buffer is made lazily on the first counter binding.
    if (m_CounterBuffer == nullptr)
        m_CounterBuffer = GetBufferManagerGLES().AcquireBuffer(kSharedCounterBufferSize, DataBufferGLES::kComputeHelper, true);
    // Slot index from the byte offset: offset 12 is slot 3.
    const int slot = static_cast<int>(counter.offset / 4);
    BufferGLES* owner = m_CounterOwners[slot];
    // Another buffer holds this slot, so its value is saved back to its own counter buffer before
    // the slot is taken over.
    if (owner != nullptr && owner != buffer)
    {
        SaveAndFreeCounterSlot(*owner);
        owner = nullptr;
    }
    // Still in place from an earlier binding: the value is already in the slot, and only a barrier
    // for earlier counter writes may be needed.
    if (owner == buffer)
    {
        if (m_State.lastBarrierTime[kBarrierAtomicCounter] < state->counterWriteTime)
            m_State.pendingBarriers |= kAtomicCounterBit;
    }
    else
    {
        // The value is about to be copied, so earlier counter writes must land first.
        gles::MemoryBarrierImmediate(m_State, kBarrierAtomicCounter, state->counterWriteTime);
        const int previous = state->counterSlot;
        // A buffer that moved from another slot it still owns has its value copied within the
        // shared buffer and the old slot freed; otherwise the value is loaded from the buffer's
        // own counter buffer.
        if (previous >= 0 && previous < kCounterSlots && m_CounterOwners[previous] == buffer)
        {
            m_CounterBuffer->CopySubData(*m_CounterBuffer, static_cast<std::size_t>(previous) * 4,
                                         static_cast<std::size_t>(slot) * 4, 4);
            m_CounterOwners[previous] = nullptr;
        }
        else
            m_CounterBuffer->CopySubData(*buffer->GetCounterBuffer(), 0, static_cast<std::size_t>(slot) * 4, 4);
    }
    // Stamped at the current time; SaveAndFreeCounterSlot and later bindings wait on this stamp
    // before copying the slot.
    state->counterWriteTime = m_State.barrierTime;
    m_CounterOwners[slot] = buffer;
    state->counterSlot = slot;
    // The whole shared buffer is bound; the shader reaches this buffer's slot through its
    // reflected offset.
    m_Api.BindAtomicCounterBuffer(static_cast<GLuint>(counter.bindPoint), m_CounterBuffer->GetBuffer());
}

// Binds a texture as an image for shader read and write at level 0 with all layers. Unknown
// textures, negative units and contexts without glBindImageTexture bind nothing.
void GfxDeviceGLES::SetImageTexture(TextureID texture, int unit)
{
    GLESTexture* record = texture.IsValid() ? TextureIdMapGLES_Find(texture) : nullptr;
    if (record == nullptr || unit < 0 || m_Api.glBindImageTexture == nullptr)
        return;
    GLuint name = record->texture;
    GLenum format = record->internalFormat;
    if (format == GL_SRGB8_ALPHA8 || format == GL_SRGB8)
    {
        // Images have no sRGB formats: the shader writes through a linear view of the texture.
        const GLenum linear = format == GL_SRGB8_ALPHA8 ? GL_RGBA8 : GL_RGB8;
        // The linear view is made once and kept on the record; without texture-view support an
        // sRGB texture cannot be bound and the call returns at the next check.
        if (record->linearView == 0 && m_Api.GetCaps().gles.hasTextureView && m_Api.glTextureView != nullptr)
        {
            // Array and cube targets get as many layers in the view as their depth, at least 1;
            // other targets get one.
            const bool layered = record->target == GL_TEXTURE_2D_ARRAY || record->target == GL_TEXTURE_CUBE_MAP ||
                                 record->target == GL_TEXTURE_CUBE_MAP_ARRAY;
            record->linearView = m_Api.GenTexture();
            m_Api.glTextureView(record->linearView, record->target, record->texture, linear, 0,
                                static_cast<GLuint>(std::max(record->mipCount, 1)), 0,
                                layered ? static_cast<GLuint>(std::max(record->depth, 1)) : 1);
        }
        if (record->linearView == 0)
            return;
        name = record->linearView;
        format = linear;
    }
    // Checked before the stamp below so it tests the previous writer.
    if (m_State.lastBarrierTime[kBarrierShaderImageAccess] < record->writeTime)
        m_State.pendingBarriers |= kShaderImageAccessBit;
    // Every image binding counts as a write, whether or not the shader writes it.
    record->writeTime = m_State.barrierTime + 1;
    // Read-write access: the same binding serves images that are only written and images
    // that are read and written, which write-only access would leave undefined.
    m_Api.glBindImageTexture(static_cast<GLuint>(unit), name, 0, GL_TRUE, 0, GL_READ_WRITE, format);
}

// ---- Dispatch ------------------------------------------------------------------------------

void GfxDeviceGLES::DispatchComputeProgram(ComputeProgramHandle handle, std::uint32_t x, std::uint32_t y,
                                           std::uint32_t z)
{
    const GLuint program = ProgramOf(handle);
    if (program == 0)
        return;
    gles::UseGLSLProgram(m_State, program, false, 0, 0);
    // The dispatch mask is set before MemoryBarrierPass so the pass works on the barrier kinds a
    // dispatch may need.
    m_State.barrierMask = kDispatchBarrierMask;
    MemoryBarrierPass();
    m_Api.Dispatch(x, y, z);
}

void GfxDeviceGLES::DispatchComputeProgram(ComputeProgramHandle handle, ComputeBufferID argsBuffer,
                                           std::uint32_t argsOffset)
{
    const GLuint program = ProgramOf(handle);
    // No program, or an unregistered argument buffer, skips the dispatch; PrepareIndirectArguments
    // also raises the command barrier when a shader wrote the arguments.
    const GLuint arguments = program != 0 ? PrepareIndirectArguments(argsBuffer) : 0;
    if (arguments == 0)
        return;
    gles::UseGLSLProgram(m_State, program, false, 0, 0);
    m_State.barrierMask = kDispatchBarrierMask;
    MemoryBarrierPass();
    m_Api.DispatchIndirect(arguments, argsOffset);
}

// ---- CPU access ----------------------------------------------------------------------------

void GfxDeviceGLES::SetComputeBufferData(GfxBuffer* buffer, const void* data, std::size_t size, std::size_t offset)
{
    BufferGLES* glBuffer = static_cast<BufferGLES*>(buffer);
    ComputeBufferStateGLES* state = glBuffer != nullptr ? glBuffer->GetComputeState() : nullptr;
    if (state == nullptr || data == nullptr)
        return;
    // Waits for shader writes to the buffer before the CPU update touches it.
    gles::MemoryBarrierImmediate(m_State, kBarrierBufferUpdate, state->writeTime);
    // The range check and the renaming of a buffer still in flight are the buffer's.
    glBuffer->Update(data, size, offset);
    // The upload is stamped at the current barrier time, and a buffer-update barrier is queued
    // unless one is already recorded at or after that time.
    state->writeTime = m_State.barrierTime;
    if (m_State.lastBarrierTime[kBarrierBufferUpdate] < state->writeTime)
        m_State.pendingBarriers |= kBufferUpdateBit;
}

// Copies a range of a compute buffer back to the CPU through a read mapping; a range past the
// buffer's size is refused with an error and a zero size does nothing.
void GfxDeviceGLES::GetComputeBufferData(GfxBuffer* buffer, void* dest, std::size_t size, std::size_t offset)
{
    BufferGLES* glBuffer = static_cast<BufferGLES*>(buffer);
    ComputeBufferStateGLES* state = glBuffer != nullptr ? glBuffer->GetComputeState() : nullptr;
    if (state == nullptr || dest == nullptr || size == 0)
        return;
    const std::size_t total = static_cast<std::size_t>(buffer->GetDesc().size);
    // Two comparisons keep offset plus size from overflowing: offset 60 and size 8 on a 64-byte
    // buffer fail because 8 is more than the 4 bytes left.
    if (offset > total || size > total - offset)
    {
        ErrorString(Format("OpenGL: a read of %zu bytes at offset %zu is outside the compute buffer's %zu bytes", size,
                           offset, total));
        return;
    }
    // Shader writes must reach memory before the mapping reads them.
    gles::MemoryBarrierImmediate(m_State, kBarrierBufferUpdate, state->writeTime);
    DataBufferGLES* data = glBuffer->GetDataBuffer();
    void* mapped = data->Map(offset, size, GL_MAP_READ_BIT);
    // A failed mapping leaves dest untouched.
    if (mapped == nullptr)
        return;
    std::memcpy(dest, mapped, size);
    data->Unmap();
}

// Sets a counter in both places it can live, the buffer's own counter buffer and the shared slot
// while the buffer owns one, so whichever is read next holds the value.
void GfxDeviceGLES::SetComputeBufferCounterValue(GfxBuffer* buffer, std::uint32_t value)
{
    BufferGLES* glBuffer = static_cast<BufferGLES*>(buffer);
    ComputeBufferStateGLES* state = glBuffer != nullptr ? glBuffer->GetComputeState() : nullptr;
    if (state == nullptr || glBuffer->GetCounterBuffer() == nullptr)
        return;
    glBuffer->GetCounterBuffer()->Upload(0, 4, &value);
    if (m_CounterBuffer != nullptr && state->counterSlot >= 0 && state->counterSlot < kCounterSlots &&
        m_CounterOwners[state->counterSlot] == glBuffer)
        m_CounterBuffer->Upload(static_cast<std::size_t>(state->counterSlot) * 4, 4, &value);
}

// Copies a buffer's hidden counter as 4 bytes into destination at destOffset, reading the shared
// slot while the source owns it and its own counter buffer otherwise. Nothing happens if no
// counter was ever bound for the source or no shared buffer exists.
void GfxDeviceGLES::CopyComputeBufferCount(GfxBuffer* source, GfxBuffer* destination, std::uint32_t destOffset)
{
    BufferGLES* src = static_cast<BufferGLES*>(source);
    BufferGLES* dst = static_cast<BufferGLES*>(destination);
    ComputeBufferStateGLES* srcState = src != nullptr ? src->GetComputeState() : nullptr;
    ComputeBufferStateGLES* dstState = dst != nullptr ? dst->GetComputeState() : nullptr;
    if (srcState == nullptr || dstState == nullptr || srcState->counter.bindPoint < 0 || m_CounterBuffer == nullptr)
        return;
    // Widened to 64 bits so a destOffset near the 32-bit limit cannot wrap: offset 60 into a
    // 64-byte buffer passes, 61 fails.
    if (static_cast<std::uint64_t>(destOffset) + 4 > dst->GetDesc().size)
    {
        ErrorString(Format("OpenGL: a counter copied to offset %u is outside the buffer's %llu bytes", destOffset,
                           static_cast<unsigned long long>(dst->GetDesc().size)));
        return;
    }
    // The source's buffer and counter writes and the destination's shader writes must all land
    // before the copy.
    gles::MemoryBarrierImmediate(m_State, kBarrierBufferUpdate, srcState->writeTime);
    gles::MemoryBarrierImmediate(m_State, kBarrierAtomicCounter, srcState->writeTime);
    gles::MemoryBarrierImmediate(m_State, kBarrierBufferUpdate, dstState->writeTime);
    const int slot = srcState->counterSlot;
    if (slot >= 0 && slot < kCounterSlots && m_CounterOwners[slot] == src)
        dst->GetDataBuffer()->CopySubData(*m_CounterBuffer, static_cast<std::size_t>(slot) * 4, destOffset, 4);
    else if (src->GetCounterBuffer() != nullptr)
        dst->GetDataBuffer()->CopySubData(*src->GetCounterBuffer(), 0, destOffset, 4);
}

// ---- Random-write targets --------------------------------------------------------------------

void GfxDeviceGLES::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    // Indices outside 0 to 7 are reported and ignored.
    if (index < 0 || index >= kRandomWriteTargets)
    {
        ErrorString("Random write target index out of bounds");
        return;
    }
    // The highest index set so far bounds the loop in ClearRandomWriteTargets and tells
    // HasActiveRandomWriteTarget that a target is set.
    m_State.randomWriteMaxIndex = std::max(m_State.randomWriteMaxIndex, index);
    m_State.randomWriteTextures[index] = texture;
    // A slot holds either a texture or a buffer; setting one clears the other.
    m_State.randomWriteBuffers[index] = ComputeBufferID();
}

void GfxDeviceGLES::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    if (index < 0 || index >= kRandomWriteTargets)
    {
        ErrorString("Random write target index out of bounds");
        return;
    }
    m_State.randomWriteMaxIndex = std::max(m_State.randomWriteMaxIndex, index);
    m_State.randomWriteBuffers[index] = buffer;
    m_State.randomWriteTextures[index] = TextureID();
}

void GfxDeviceGLES::ClearRandomWriteTargets()
{
    for (int i = 0; i <= m_State.randomWriteMaxIndex && i < kRandomWriteTargets; ++i)
    {
        m_State.randomWriteTextures[i] = TextureID();
        m_State.randomWriteBuffers[i] = ComputeBufferID();
    }
    // -1 is the no-target value HasActiveRandomWriteTarget tests.
    m_State.randomWriteMaxIndex = -1;
}

bool GfxDeviceGLES::HasActiveRandomWriteTarget() const
{
    // True from the first set until ClearRandomWriteTargets, even when the IDs set were invalid.
    return m_State.randomWriteMaxIndex != -1;
}

// ---- Null-geometry draws -----------------------------------------------------------------------
// The vertex shader makes its vertices from their IDs: no vertex input is set up, and these
// draws count no statistics.

void GfxDeviceGLES::DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount)
{
    BeforeDrawCall();
    // Draws vertexCount vertices starting at vertex 0, instanceCount times.
    m_Api.DrawArrays(topology, 0, vertexCount, instanceCount);
}

void GfxDeviceGLES::DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                             std::uint32_t argsOffset)
{
    // An unregistered argument buffer skips the draw; for a shader-written one
    // PrepareIndirectArguments has raised the command bit, which the indirect mask below includes.
    const GLuint arguments = PrepareIndirectArguments(argsBuffer);
    if (arguments == 0)
        return;
    m_State.barrierMask = kIndirectDrawBarrierMask;
    BeforeDrawCall();
    m_Api.DrawArraysIndirect(topology, arguments, argsOffset);
}

void GfxDeviceGLES::DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount,
                                            int instanceCount, int firstIndex)
{
    BufferGLES* indices = static_cast<BufferGLES*>(indexBuffer);
    if (indices == nullptr || indexCount < 0 || firstIndex < 0)
        return;
    // Index width comes from the buffer's stride: 4 gives 32-bit indices, anything else 16-bit.
    const int indexSize = indices->GetDesc().stride == 4 ? 4 : 2;
    BeforeDrawCall();
    m_Api.BindElementArrayBuffer(indices->GetGLName());
    // The start is passed as a byte offset into the bound element buffer: firstIndex 10 with
    // 16-bit indices starts at byte 20.
    m_Api.DrawElements(topology,
                       reinterpret_cast<const void*>(static_cast<std::uintptr_t>(firstIndex) * static_cast<std::uintptr_t>(indexSize)),
                       indexCount, 0, instanceCount, indexSize);
}

void GfxDeviceGLES::DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer,
                                                    ComputeBufferID argsBuffer, std::uint32_t argsOffset)
{
    BufferGLES* indices = static_cast<BufferGLES*>(indexBuffer);
    // Without an index buffer the argument buffer is not prepared at all and the draw is skipped.
    const GLuint arguments = indices != nullptr ? PrepareIndirectArguments(argsBuffer) : 0;
    if (arguments == 0)
        return;
    m_State.barrierMask = kIndirectDrawBarrierMask;
    BeforeDrawCall();
    m_Api.BindElementArrayBuffer(indices->GetGLName());
    // The index size is derived from the stride the same way as in DrawIndexedNullGeometry.
    m_Api.DrawElementsIndirect(topology, arguments, argsOffset, indices->GetDesc().stride == 4 ? 4 : 2);
}
