/*
 * Reflects a linked GL program's interface into a GpuProgramParameters layout, and later writes
 * prepared value buffers back through that layout. FillParamsBaseGLES runs one Reflection pass. It
 * does uniform blocks first, giving block i binding point i and a constant buffer, then atomic
 * counter buffers, then each active uniform as a value, struct member, texture, buffer or image
 * parameter, and last the storage blocks, which take in the pending counters. When an
 * ActiveUniformIndices is given, the pass records active-uniform indices, so FindUniformLocations
 * can look up the same names in another linked program and repeat its block bindings and sampler
 * units. The application half walks a value buffer made of terminated sections: default-block
 * values, then one section per constant buffer in layout order, then texture, buffer and sampler
 * records. GLESGpuProgramApplier sends each value either to the uniform cache or into the device's
 * current constant buffer.
 */
#include "runtime/gfxdevice/opengles/GpuProgramParamsGLES.h"

#include "runtime/gfxdevice/GlslParameterNames.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/Instancing.h"
#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/gfxdevice/opengles/TranslateGLES.h"
#include "runtime/gfxdevice/opengles/UniformCacheGLES.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector4f.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// Size of every name buffer handed to the driver; ReadName never reads past one less than this.
constexpr GLsizei kMaxNameLength = 1024;
constexpr int kTextureBufferDimension = 7;
// Flag bits OR'd into a unit or binding: the first marks a buffer parameter that came from a
// texture-buffer sampler, the second marks an image parameter of a buffer image type.
constexpr std::int32_t kBufferSamplerBit = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t kBufferImageBit = 0x40000000;
constexpr std::uint8_t kVectorisedMatrixFlags = 3;

// Sends one reflection message through DebugStringToFile; the flags choose error or warning, and
// logContext is passed along with it.
void LogReflection(const core::string& message, std::uint32_t flags, int logContext)
{
    DebugStringToFile(message, 0, __FILE__, __LINE__, flags, logContext);
}

// A name the driver wrote into a buffer of kMaxNameLength characters, read within it.
std::string ReadName(const char* buffer, GLsizei reported)
{
    // The reported length is clamped to 0..1023, so a negative or oversized report stays inside
    // the buffer; the name then stops at the first NUL within that bound. For example, a reported
    // length of 5 over "ab\0xy" gives "ab".
    const std::size_t bound = static_cast<std::size_t>(std::clamp<GLsizei>(reported, 0, kMaxNameLength - 1));
    const void* nul = std::memchr(buffer, 0, bound);
    return std::string(buffer, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : bound);
}

// std::string::compare with a length beyond the text compares only what exists, so text shorter
// than the prefix never matches.
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

struct TypeInfo
{
    ShaderParamType type;
    int rows;
    int columns;
    bool matrix;
};

// Maps a GL value type to its parameter type and shape; a GL_FLOAT_MATCxR type gives C columns and
// R rows, so GL_FLOAT_MAT2x3 yields rows 3 and columns 2. Samplers, images and atomic counters
// return false, which sends ReflectUniform on to its later branches.
bool ValueTypeOf(GLenum type, TypeInfo& out)
{
    switch (type)
    {
    case GL_FLOAT: out = {kShaderParamFloat, 1, 1, false}; return true;
    case GL_FLOAT_VEC2: out = {kShaderParamFloat, 1, 2, false}; return true;
    case GL_FLOAT_VEC3: out = {kShaderParamFloat, 1, 3, false}; return true;
    case GL_FLOAT_VEC4: out = {kShaderParamFloat, 1, 4, false}; return true;
    case GL_INT: out = {kShaderParamInt, 1, 1, false}; return true;
    case GL_INT_VEC2: out = {kShaderParamInt, 1, 2, false}; return true;
    case GL_INT_VEC3: out = {kShaderParamInt, 1, 3, false}; return true;
    case GL_INT_VEC4: out = {kShaderParamInt, 1, 4, false}; return true;
    case GL_BOOL: out = {kShaderParamBool, 1, 1, false}; return true;
    case GL_BOOL_VEC2: out = {kShaderParamBool, 1, 2, false}; return true;
    case GL_BOOL_VEC3: out = {kShaderParamBool, 1, 3, false}; return true;
    case GL_BOOL_VEC4: out = {kShaderParamBool, 1, 4, false}; return true;
    case GL_UNSIGNED_INT: out = {kShaderParamUInt, 1, 1, false}; return true;
    case GL_UNSIGNED_INT_VEC2: out = {kShaderParamUInt, 1, 2, false}; return true;
    case GL_UNSIGNED_INT_VEC3: out = {kShaderParamUInt, 1, 3, false}; return true;
    case GL_UNSIGNED_INT_VEC4: out = {kShaderParamUInt, 1, 4, false}; return true;
    case GL_FLOAT_MAT2: out = {kShaderParamFloat, 2, 2, true}; return true;
    case GL_FLOAT_MAT3: out = {kShaderParamFloat, 3, 3, true}; return true;
    case GL_FLOAT_MAT4: out = {kShaderParamFloat, 4, 4, true}; return true;
    case GL_FLOAT_MAT2x3: out = {kShaderParamFloat, 3, 2, true}; return true;
    case GL_FLOAT_MAT2x4: out = {kShaderParamFloat, 4, 2, true}; return true;
    case GL_FLOAT_MAT3x2: out = {kShaderParamFloat, 2, 3, true}; return true;
    case GL_FLOAT_MAT3x4: out = {kShaderParamFloat, 4, 3, true}; return true;
    case GL_FLOAT_MAT4x2: out = {kShaderParamFloat, 2, 4, true}; return true;
    case GL_FLOAT_MAT4x3: out = {kShaderParamFloat, 3, 4, true}; return true;
    default: return false;
    }
}

// True for the GLES image uniform types; buffer is written only when the function returns true,
// and it tells buffer images from texture images.
bool IsImageType(GLenum type, bool& buffer)
{
    switch (type)
    {
    case GL_IMAGE_BUFFER:
    case GL_INT_IMAGE_BUFFER:
    case GL_UNSIGNED_INT_IMAGE_BUFFER:
        buffer = true;
        return true;
    case GL_IMAGE_2D:
    case GL_IMAGE_3D:
    case GL_IMAGE_CUBE:
    case GL_IMAGE_2D_ARRAY:
    case GL_INT_IMAGE_2D:
    case GL_INT_IMAGE_3D:
    case GL_INT_IMAGE_CUBE:
    case GL_INT_IMAGE_2D_ARRAY:
    case GL_UNSIGNED_INT_IMAGE_2D:
    case GL_UNSIGNED_INT_IMAGE_3D:
    case GL_UNSIGNED_INT_IMAGE_CUBE:
    case GL_UNSIGNED_INT_IMAGE_2D_ARRAY:
        buffer = false;
        return true;
    default:
        return false;
    }
}

// GL matrix types with C columns and R rows, indexed (C - 2) * 3 + (R - 2).
const GLenum kMatrixTypes[9] = {GL_FLOAT_MAT2,   GL_FLOAT_MAT2x3, GL_FLOAT_MAT2x4, GL_FLOAT_MAT3x2, GL_FLOAT_MAT3,
                                GL_FLOAT_MAT3x4, GL_FLOAT_MAT4x2, GL_FLOAT_MAT4x3, GL_FLOAT_MAT4};

// Byte offset of an active uniform inside its uniform block; GL reports -1 for uniforms of the
// default block. ReflectUniform uses this offset as the "location" of block members.
GLint UniformOffset(ApiGLES& api, GLuint program, GLuint index)
{
    GLint offset = -1;
    api.glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
    return offset;
}

// An atomic counter waiting for the storage block whose name it carries, with the "_counter"
// suffix already removed; name is the property-name index used for matching, and text is the same
// name kept as a string.
struct PendingCounter
{
    std::int32_t name;
    std::string text;
    std::int32_t binding;
    std::int32_t offset;
};

// One storage-buffer binding slot in ReflectStorageBlocks' table, filled when some block uses that
// binding.
struct StorageBlock
{
    bool filled = false;
    std::string name;
    std::int32_t counterBinding = -1;
    std::int32_t counterOffset = 0;
};

// The state of one reflection pass.
class Reflection
{
public:
    // m_Compute comes from the caps and gates atomic-counter and storage-block reflection; names
    // and active may be null.
    Reflection(ApiGLES& api, GLuint program, GpuProgramParameters& params, PropertyNamesSet* names,
               ActiveUniformIndices* active, int logContext)
        : m_Api(api), m_Caps(api.GetCaps()), m_Program(program), m_Params(params), m_Names(names),
          m_Active(active), m_LogContext(logContext),
          m_Compute((m_Caps.shaderCaps & gles::kShaderReqCompute) != 0)
    {
    }

    // The order matters. Blocks must come before the uniforms, because ReflectUniform maps a block
    // index to its constant buffer through m_BlockToBuffer. Counter buffers must also come first,
    // because AddCounter looks them up by index. Storage blocks come after, so all counters are
    // gathered. The maximum prepare-buffer size is recomputed only once every parameter exists,
    // and the active indices need the complete value list.
    void Run()
    {
        if (m_Caps.gles.hasUniformBuffer)
            ReflectBlocks();
        if (m_Compute)
            ReflectAtomicCounterBuffers();
        GLint count = 0;
        m_Api.glGetProgramiv(m_Program, GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i)
            ReflectUniform(static_cast<GLuint>(i));
        if (m_Compute)
            ReflectStorageBlocks();
        m_Params.UpdatePrepareValuesMaximumBufferSize();
        if (m_Active != nullptr)
            FillActiveIndices();
    }

private:
    void Error(const core::string& message) { LogReflection(message, kLogFlagError, m_LogContext); }

    // Rebuilds the layout's constant buffers from scratch. m_BlockToBuffer gets exactly one entry
    // per block, in block order, so a block index indexes it directly. For example, with 12
    // binding points and 14 blocks, blocks 12 and 13 map to -1 and their members are dropped
    // later.
    void ReflectBlocks()
    {
        GLint blocks = 0;
        m_Api.glGetProgramiv(m_Program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
        m_Params.GetConstantBuffers().clear();
        const GLint bindings = m_Caps.gles.maxUniformBufferBindings;
        for (GLint i = 0; i < blocks; ++i)
        {
            const GLuint block = static_cast<GLuint>(i);
            char buffer[kMaxNameLength] = {};
            GLsizei length = 0;
            m_Api.glGetActiveUniformBlockName(m_Program, block, kMaxNameLength, &length, buffer);
            const std::string name = ReadName(buffer, length);
            if (i >= bindings)
            {
                // Block i takes binding point i; there is none for it.
                Error(Format("GLSL: uniform block '%s' needs binding point %d of the %d this context has; block "
                             "ignored.",
                             name.c_str(), i, bindings));
                m_BlockToBuffer.push_back(-1);
                continue;
            }
            // The binding point equals the block index; AddConstantBuffer receives the same i as
            // its bind index, and FindUniformLocations repeats this rule.
            m_Api.glUniformBlockBinding(m_Program, block, block);
            GLint size = 0;
            m_Api.glGetActiveUniformBlockiv(m_Program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
            // A negative data size leaves the block without a constant buffer, which also makes
            // ReflectUniform drop its members.
            m_BlockToBuffer.push_back(
                size >= 0 ? m_Params.AddConstantBuffer(name.c_str(), static_cast<std::uint32_t>(size), i) : -1);
        }
    }

    // Appends one record per atomic counter buffer in resource order, so a counter's
    // GL_ATOMIC_COUNTER_BUFFER_INDEX later indexes this list.
    void ReflectAtomicCounterBuffers()
    {
        GLint count = 0;
        m_Api.glGetProgramInterfaceiv(m_Program, GL_ATOMIC_COUNTER_BUFFER, GL_ACTIVE_RESOURCES, &count);
        for (GLint i = 0; i < count; ++i)
        {
            const GLenum property = GL_BUFFER_BINDING;
            GLint binding = -1;
            m_Api.glGetProgramResourceiv(m_Program, GL_ATOMIC_COUNTER_BUFFER, static_cast<GLuint>(i), 1, &property, 1,
                                         nullptr, &binding);
            GpuProgramParameters::AtomicCounterBuffer record;
            record.m_BindPoint = binding;
            m_Params.AddAtomicCounterBuffer(record);
        }
    }

    // Returns -1 for the default block (-1), for an index the program did not report, and for
    // blocks that were ignored.
    int BufferOfBlock(GLint block) const
    {
        return block >= 0 && static_cast<std::size_t>(block) < m_BlockToBuffer.size()
                   ? m_BlockToBuffer[static_cast<std::size_t>(block)]
                   : -1;
    }

    // The location ends up holding either a GL uniform location (default block) or a byte offset
    // inside a block. In the second case, block holds the uniform-block index or, in compute, the
    // atomic-counter-buffer index. The uniform is then tried in turn as a struct member, a
    // vectorised matrix, an array, a value, an atomic counter, a sampler and an image.
    void ReflectUniform(GLuint i)
    {
        char text[kMaxNameLength] = {};
        GLsizei length = 0;
        GLint arraySize = 0;
        GLenum glType = 0;
        m_Api.glGetActiveUniform(m_Program, i, kMaxNameLength, &length, &arraySize, &glType, text);
        std::string name = ReadName(text, length);
        // Built-in gl_ uniforms are not part of the layout.
        if (name.empty() || StartsWith(name, "gl_"))
            return;

        GLint location = m_Api.glGetUniformLocation(m_Program, name.c_str());
        GLint block = -1;
        // Only uniforms without a location, that is block members and atomic counters, get their
        // offset and owning block queried.
        if (location == -1 && m_Caps.gles.hasUniformBuffer)
        {
            location = UniformOffset(m_Api, m_Program, i);
            m_Api.glGetActiveUniformsiv(m_Program, 1, &i, GL_UNIFORM_BLOCK_INDEX, &block);
            if (block < 0 && m_Compute)
            {
                const GLenum property = GL_ATOMIC_COUNTER_BUFFER_INDEX;
                m_Api.glGetProgramResourceiv(m_Program, GL_UNIFORM, i, 1, &property, 1, nullptr, &block);
            }
        }
        const bool atomicCounter = glType == GL_UNSIGNED_INT_ATOMIC_COUNTER;
        // Only default-block uniforms with a real location are recorded, keyed by location, so
        // FillActiveIndices can map a value parameter's m_Index back to its active index.
        if (m_Active != nullptr && block == -1 && location != -1)
            m_LocationToActive[location] = static_cast<std::int32_t>(i);

        // The constant buffer of a block member (-1 for the default block), and its struct.
        const int buffer = atomicCounter ? -1 : BufferOfBlock(block);
        if (!atomicCounter && block >= 0 && buffer < 0)
            return; // a member of a block that was ignored
        int structIndex = -1;
        core::string structName, memberName, error;
        int element = 0;
        // A member of an array of structs is registered under its member name, with its location
        // made relative to the struct, and only for element 0. Without instancing such parameters
        // are skipped with a warning, and outside a uniform block they are errors.
        if (glsl::IsStructArrayUniform(name.c_str(), structName, memberName, element, error))
        {
            if (!Instancing::IsEnabled())
            {
                LogReflection(Format("GLSL: ignoring struct parameter '%s'.", name.c_str()), kLogFlagScriptingWarning,
                              m_LogContext);
                return;
            }
            if (block == -1 || atomicCounter)
            {
                Error(Format("GLSL: struct parameter '%s' resides outside of a uniform block.", name.c_str()));
                return;
            }
            if (!error.empty())
            {
                Error(Format("GLSL: %s. Ignoring.", error.c_str()));
                return;
            }
            if (!StructMember(name, structName, memberName, element, buffer, location, structIndex))
                return;
            name = memberName.c_str();
        }

        TypeInfo info{};
        std::uint8_t matrixFlags = GpuProgramParameters::kValueParamMatrix;
        // A vectorised matrix arrives as a vec4 array; the row digit sits at character 10 and the
        // column digit at character 12, and 13 prefix characters are removed. For example,
        // "hlslcc_mtx4x4M[0]" with arraySize 4 becomes GL_FLOAT_MAT4 (index 8), arraySize 1, name
        // "M[0]", then "M".
        if (StartsWith(name, "hlslcc_mtx"))
        {
            if (glType != GL_FLOAT_VEC4)
            {
                Error("GLSL: Invalid type in hlslcc vectorized matrix");
                return;
            }
            const int rows = name.size() > 10 ? name[10] - '0' : 0;
            const int columns = name.size() > 12 ? name[12] - '0' : 0;
            // The size check guarantees that some name remains after the 13-character prefix.
            if (rows < 2 || rows > 4 || columns < 2 || columns > 4 || name.size() <= 13)
            {
                Error("GLSL: Invalid matrix dimensions in shader!");
                return;
            }
            glType = kMatrixTypes[(columns - 2) * 3 + (rows - 2)];
            arraySize /= columns;
            name.erase(0, 13);
            matrixFlags = kVectorisedMatrixFlags;
            // A single matrix drops its last three characters, the element suffix such as "[0]",
            // so that it is not taken for an array below.
            if (arraySize == 1 && name.size() > 3 && EndsWith(name, "]"))
                name.resize(name.size() - 3);
        }

        bool isArrayName = false;
        // A recognised array must also have an array-style name, whose three-character suffix is
        // then removed. Anything else gets arraySize 0, meaning not an array, and loses an
        // "hlslcc_zcmp" prefix (11 characters) if it has one.
        if (glsl::IsShaderParameterArray(name.c_str(), name.size(), arraySize, isArrayName))
        {
            if (!isArrayName)
            {
                Error(Format("GLSL: unsupported array parameter '%s'", name.c_str()));
                return;
            }
            name.resize(name.size() - 3);
        }
        else
        {
            arraySize = 0;
            if (StartsWith(name, "hlslcc_zcmp"))
                name.erase(0, 11);
        }

        // Value types are added with the location or block offset worked out above, the
        // constant-buffer index (-1 for the default block) and the struct index.
        if (ValueTypeOf(glType, info))
        {
            if (info.matrix)
                m_Params.AddMatrixParamWithFlags(name.c_str(), location, arraySize, info.type, info.rows, info.columns,
                                                 buffer, structIndex, matrixFlags, m_Names);
            else
                m_Params.AddVectorParam(name.c_str(), location, arraySize, info.type, info.columns, buffer,
                                        structIndex, m_Names);
            return;
        }
        if (atomicCounter)
        {
            // The counter is kept only when its name ends in "_counter" and has at least one
            // character before it (9 characters minimum); it waits under the shortened name for
            // its storage block.
            if (m_Compute && name.size() >= 9 && EndsWith(name, "_counter"))
                AddCounter(name.substr(0, name.size() - 8), block, location);
            return;
        }
        // Samplers take consecutive units in reflection order, starting at 0. Because
        // samplerIndices grows in the same order, its position equals the unit, which
        // FindUniformLocations relies on.
        const TextureDimension dimension = m_Api.translate->GetTextureSamplerDimension(glType);
        if (dimension != kTexDimUnknown)
        {
            const int unit = m_NextUnit++;
            // A unit past the context's is never valid: the program is refused for it later.
            if (unit < m_Caps.maxTexUnits)
                m_Api.glUniform1i(location, unit);
            // A texture-buffer sampler becomes a buffer parameter carrying its unit with
            // kBufferSamplerBit set; the other dimensions become texture parameters with their
            // multisample flag.
            if (static_cast<int>(dimension) == kTextureBufferDimension)
                m_Params.AddBufferParam(name.c_str(), unit | kBufferSamplerBit, m_Names, -1, -1);
            else
                m_Params.AddTextureParam(name.c_str(), unit, -1, m_Api.translate->GetTextureSamplerIsMultisampled(glType),
                                         dimension, m_Names);
            if (m_Active != nullptr)
                m_Active->samplerIndices.push_back(static_cast<std::int32_t>(i));
            return;
        }
        bool bufferImage = false;
        if (IsImageType(glType, bufferImage))
        {
            // An image's unit is read from the uniform's current value, which is the binding the
            // linked program already has; buffer images get kBufferImageBit in the first value.
            GLint unit = 0;
            m_Api.glGetUniformiv(m_Program, location, &unit);
            m_Params.AddUAVParam(name.c_str(), bufferImage ? unit | kBufferImageBit : unit, unit, m_Names);
        }
    }

    // Element 0 of a struct array member makes or widens the struct and becomes a member;
    // later elements only raise the struct's array size. False when the member is not added.
    bool StructMember(const std::string& fullName, const core::string& structName, const core::string& memberName,
                      int element, int buffer, GLint& location, int& structIndex)
    {
        // The struct is looked up by name among the buffer's structs; the last match wins.
        GpuProgramParameters::ConstantBuffer& cb = m_Params.GetConstantBuffers()[static_cast<std::size_t>(buffer)];
        const Quellform::FastPropertyName structId(structName.c_str());
        int found = -1;
        for (std::size_t s = 0; s < cb.m_StructParams.size(); ++s)
            if (cb.m_StructParams[s].m_Name == structId)
                found = static_cast<int>(s);
        // Later elements add nothing new, so the function returns false. The struct's array size
        // grows to element + 1 only if the end stays inside the block. For example, index 16, size
        // 32 and element 2 give an end of 112, which fails for a block of 96 bytes.
        if (element >= 1)
        {
            if (found < 0)
            {
                Error(Format("GLSL: unexpected struct parameter '%s'.", fullName.c_str()));
                return false;
            }
            GpuProgramParameters::StructParameter& record = cb.m_StructParams[static_cast<std::size_t>(found)];
            const std::int64_t end = static_cast<std::int64_t>(record.m_Index) +
                                     static_cast<std::int64_t>(record.m_StructSize) * (element + 1);
            if (end > static_cast<std::int64_t>(cb.m_Size))
                Error(Format("GLSL: struct parameter '%s' lies past the end of its uniform block.", fullName.c_str()));
            else
                record.m_ArraySize = std::max(record.m_ArraySize, element + 1);
            return false;
        }
        // The struct stride is the offset of the same member in element 1 minus its offset in
        // element 0. For example, offsets 64 and 112 give a struct size of 48; a struct with one
        // element has no element 1, so it cannot be sized.
        const std::string second = std::string(structName.c_str()) + "[1]." + memberName.c_str();
        const char* secondName = second.c_str();
        GLuint index = GL_INVALID_INDEX;
        m_Api.glGetUniformIndices(m_Program, 1, &secondName, &index);
        if (index == GL_INVALID_INDEX)
        {
            Error(Format("GLSL: Cannot determine the struct size for '%s'.", fullName.c_str()));
            return false;
        }
        const GLint secondOffset = UniformOffset(m_Api, m_Program, index);
        if (found < 0)
        {
            found = m_Params.AddStructParam(structName.c_str(), location, 1, secondOffset - location, buffer);
            if (found < 0)
                return false;
        }
        GpuProgramParameters::StructParameter& record = cb.m_StructParams[static_cast<std::size_t>(found)];
        // A member lying before the struct's current start moves the start down and shifts the
        // existing members up. For example, a start of 80 with a member at 0 and a new member at
        // 64 gives a shift of 16, so the old member moves to 16, the start becomes 64 and the new
        // member sits at 0.
        if (location < record.m_Index)
        {
            const std::int32_t shift = record.m_Index - location;
            for (GpuProgramParameters::StructMember& member : record.m_Members)
                member.m_Offset += shift;
            record.m_Index = location;
        }
        // From here on the member's location is its offset inside one struct element.
        location -= record.m_Index;
        structIndex = found;
        return true;
    }

    // block is the counter's atomic-counter-buffer index and offset its byte offset in that
    // buffer; counters whose buffer was not recorded, or whose binding is out of range, are
    // dropped.
    void AddCounter(const std::string& name, GLint block, GLint offset)
    {
        const dynamic_array<GpuProgramParameters::AtomicCounterBuffer>& buffers = m_Params.GetAtomicCounterBuffers();
        if (block < 0 || static_cast<std::size_t>(block) >= buffers.size())
            return;
        const std::int32_t binding = buffers[static_cast<std::size_t>(block)].m_BindPoint;
        if (binding < 0 || binding >= ApiGLES::kMaxAtomicCounterBufferBindings)
        {
            Error(Format("GLSL: atomic counter '%s' uses binding %d; at most %d are supported. Ignoring.", name.c_str(),
                         binding, ApiGLES::kMaxAtomicCounterBufferBindings));
            return;
        }
        m_Counters.push_back(PendingCounter{Quellform::FastPropertyName(name.c_str()).index, name, binding, offset});
    }

    // Storage blocks are collected into a table indexed by binding, so they are added in binding
    // order whatever the resource order; a later block with the same binding replaces an earlier
    // one.
    void ReflectStorageBlocks()
    {
        GLint count = 0;
        m_Api.glGetProgramInterfaceiv(m_Program, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, &count);
        StorageBlock table[ApiGLES::kMaxShaderStorageBufferBindings];
        for (GLint i = 0; i < count; ++i)
        {
            char buffer[kMaxNameLength] = {};
            GLsizei length = 0;
            m_Api.glGetProgramResourceName(m_Program, GL_SHADER_STORAGE_BLOCK, static_cast<GLuint>(i), kMaxNameLength,
                                           &length, buffer);
            const std::string name = ReadName(buffer, length);
            const GLenum property = GL_BUFFER_BINDING;
            GLint binding = -1;
            m_Api.glGetProgramResourceiv(m_Program, GL_SHADER_STORAGE_BLOCK, static_cast<GLuint>(i), 1, &property, 1,
                                         nullptr, &binding);
            if (binding < 0 || binding >= ApiGLES::kMaxShaderStorageBufferBindings)
            {
                Error(Format("GLSL: storage buffer '%s' uses binding %d; at most %d are supported. Ignoring.",
                             name.c_str(), binding, ApiGLES::kMaxShaderStorageBufferBindings));
                continue;
            }
            StorageBlock& entry = table[binding];
            entry.filled = true;
            entry.name = name;
            const std::int32_t id = Quellform::FastPropertyName(name.c_str()).index;
            // Each pending counter joins at most one storage block, matched by property name, and
            // is removed once used.
            for (std::size_t c = 0; c < m_Counters.size(); ++c)
                if (m_Counters[c].name == id)
                {
                    entry.counterBinding = m_Counters[c].binding;
                    entry.counterOffset = m_Counters[c].offset;
                    m_Counters.erase(m_Counters.begin() + static_cast<std::ptrdiff_t>(c));
                    break;
                }
        }
        for (int binding = 0; binding < ApiGLES::kMaxShaderStorageBufferBindings; ++binding)
            if (table[binding].filled)
                m_Params.AddBufferParam(table[binding].name.c_str(), binding, m_Names, table[binding].counterBinding,
                                        table[binding].counterOffset);
        // Counters left without a storage block become buffer parameters with index -1 that carry
        // only their counter binding and offset.
        for (const PendingCounter& counter : m_Counters)
            m_Params.AddBufferParam(counter.text.c_str(), -1, m_Names, counter.binding, counter.offset);
    }

    // -1 for any location not recorded in ReflectUniform, which covers every block member.
    std::int32_t ActiveIndexOf(std::int32_t location) const
    {
        const auto found = m_LocationToActive.find(location);
        return found != m_LocationToActive.end() ? found->second : -1;
    }

    // One active index per value parameter, in the layout's order; built-in matrices are looked up
    // only when their CB key is 0.
    void FillActiveIndices()
    {
        const GpuProgramParameters::ValueParameterArray& values = m_Params.GetValueParams();
        m_Active->valueIndices.resize_uninitialized(values.size());
        for (std::size_t v = 0; v < values.size(); ++v)
            m_Active->valueIndices[v] = ActiveIndexOf(values[v].m_Index);
        for (int slot = 0; slot < 6; ++slot)
        {
            const GpuProgramParameters::BuiltinMatrixParamIndex& builtin = m_Params.GetBuiltinMatrixParam(slot);
            m_Active->builtinMatrixIndices[slot] =
                builtin.IsValid() && builtin.m_CbKey.m_Key == 0 ? ActiveIndexOf(builtin.m_Index) : -1;
        }
    }

    ApiGLES& m_Api;
    const GraphicsCaps& m_Caps;
    GLuint m_Program;
    GpuProgramParameters& m_Params;
    PropertyNamesSet* m_Names;
    ActiveUniformIndices* m_Active;
    int m_LogContext;
    bool m_Compute;
    int m_NextUnit = 0;
    std::vector<int> m_BlockToBuffer;
    std::vector<PendingCounter> m_Counters;
    std::map<std::int32_t, std::int32_t> m_LocationToActive;
};

// The name of active uniform index of program, or empty.
std::string ActiveUniformName(ApiGLES& api, GLuint program, std::int32_t index)
{
    if (index < 0)
        return std::string();
    char buffer[kMaxNameLength] = {};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    api.glGetActiveUniform(program, static_cast<GLuint>(index), kMaxNameLength, &length, &size, &type, buffer);
    return ReadName(buffer, length);
}

// Reads the uniform's name from base and looks it up in program; the result is -1 when the index
// is negative or program has no such uniform.
GLint LocationIn(ApiGLES& api, GLuint program, GLuint base, std::int32_t index)
{
    const std::string name = ActiveUniformName(api, base, index);
    return name.empty() ? -1 : api.glGetUniformLocation(program, name.c_str());
}
} // namespace

// One reflection pass; it replaces the layout's constant buffers and appends the other parameters
// to params.
void FillParamsBaseGLES(ApiGLES& api, GLuint program, GpuProgramParameters& params, PropertyNamesSet* names,
                        ActiveUniformIndices* active, int logContext)
{
    Reflection(api, program, params, names, active, logContext).Run();
}

// Repeats the base program's setup on another linked program: block i gets binding i up to the
// binding limit, value and built-in locations follow the base's value order, and samplers get
// units by position. Uniforms this program lacks get -1 and no sampler unit.
void FindUniformLocations(ApiGLES& api, GLuint program, GLuint baseProgram, const ActiveUniformIndices& active,
                          UniformLocations& out, int)
{
    const GraphicsCaps& caps = api.GetCaps();
    if (caps.gles.hasUniformBuffer)
    {
        GLint blocks = 0;
        api.glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
        blocks = std::min(blocks, static_cast<GLint>(caps.gles.maxUniformBufferBindings));
        for (GLint i = 0; i < blocks; ++i)
            api.glUniformBlockBinding(program, static_cast<GLuint>(i), static_cast<GLuint>(i));
    }
    out.values.resize_uninitialized(active.valueIndices.size());
    for (std::size_t v = 0; v < active.valueIndices.size(); ++v)
        out.values[v] = LocationIn(api, program, baseProgram, active.valueIndices[v]);
    for (int slot = 0; slot < 6; ++slot)
        out.builtinMatrixLocations[slot] =
            active.builtinMatrixIndices[slot] >= 0 ? LocationIn(api, program, baseProgram, active.builtinMatrixIndices[slot])
                                                   : -1;
    for (std::size_t unit = 0; unit < active.samplerIndices.size(); ++unit)
    {
        const GLint location = LocationIn(api, program, baseProgram, active.samplerIndices[unit]);
        // Units at or beyond the context's limit are skipped, as in the base reflection.
        if (location >= 0 && static_cast<int>(unit) < caps.maxTexUnits)
            api.glUniform1i(location, static_cast<GLint>(unit));
    }
}

// ---- Application ------------------------------------------------------------------------------

namespace
{
// Scratch words on the stack for the common sizes, on the heap beyond.
class Scratch
{
public:
    // Zero-filled scratch: up to 512 words live in the object itself and larger sizes use the
    // heap. For example, 40 3x3 matrices need 360 words, which fits on the stack.
    explicit Scratch(std::size_t words) : m_Heap(kMemTempAlloc)
    {
        if (words > kStackWords)
            m_Heap.resize_initialized(words);
        m_Data = words > kStackWords ? m_Heap.data() : m_Stack;
        std::memset(m_Data, 0, words * 4);
    }
    std::uint32_t* Data() { return m_Data; }

private:
    static constexpr std::size_t kStackWords = 512;
    std::uint32_t m_Stack[kStackWords];
    dynamic_array<std::uint32_t> m_Heap;
    std::uint32_t* m_Data;
};

std::uint32_t FloatToWord(float value, ShaderParamType type)
{
    std::uint32_t word = 0;
    if (type == kShaderParamFloat)
        std::memcpy(&word, &value, 4);
    else if (type == kShaderParamUInt)
        word = value >= 0.0f && value < 4294967296.0f ? static_cast<std::uint32_t>(value) : 0;
    else
    {
        const std::int32_t truncated =
            value > -2147483648.0f && value < 2147483648.0f ? static_cast<std::int32_t>(value) : 0;
        std::memcpy(&word, &truncated, 4);
    }
    return word;
}
} // namespace

// Writes at the parameter's byte offset in the current constant buffer; without a device nothing
// is written.
void GLESGpuProgramApplier::Write(const GpuProgramParameters::ValueParameter& param, const void* data,
                                  std::size_t bytes)
{
    if (m_Device != nullptr)
        m_Device->GetState().constantBuffers.SetCBConstant(m_CbIndex, param.m_Index, data, static_cast<int>(bytes));
}

// With no constant buffer the values go to the uniform-cache slot of paramIndex, converted to
// words when they are not floats; indices past the cache's slots are ignored.
void GLESGpuProgramApplier::ApplyFloat(std::size_t paramIndex, const GpuProgramParameters::ValueParameter& param,
                                       const float* values, std::uint16_t count)
{
    const bool isFloat = param.m_Type == kShaderParamFloat;
    if (m_CbIndex < 0)
    {
        if (paramIndex >= m_Cache->GetCount())
            return;
        if (isFloat)
        {
            m_Cache->CompareAndStore(paramIndex, values, count, count <= 16, m_Stamp);
            return;
        }
        Scratch words(count);
        for (std::uint16_t i = 0; i < count; ++i)
            words.Data()[i] = FloatToWord(values[i], param.m_Type);
        m_Cache->CompareAndStore(paramIndex, words.Data(), count, count <= 16, m_Stamp);
        return;
    }
    // In a block, one scalar takes 4 bytes, while an array puts each element in its own 16-byte
    // slot with the other three words zero. For example, 3 elements use words 0, 4 and 8 and write
    // 48 bytes.
    if (count == 1)
    {
        const std::uint32_t word = FloatToWord(values[0], param.m_Type);
        Write(param, &word, 4);
        return;
    }
    // An array in a block: one 16-byte slot per element.
    Scratch slots(static_cast<std::size_t>(count) * 4);
    for (std::uint16_t i = 0; i < count; ++i)
        slots.Data()[i * 4] = FloatToWord(values[i], param.m_Type);
    Write(param, slots.Data(), static_cast<std::size_t>(count) * 16);
}

// Cache path: float vec4s are stored as they are, while other shapes are packed tightly at columns
// words per element. For example, 2 int3 values give 6 words.
void GLESGpuProgramApplier::ApplyVectors(std::size_t paramIndex, const GpuProgramParameters::ValueParameter& param,
                                         const Vector4f* values, std::uint16_t count)
{
    const bool isFloat = param.m_Type == kShaderParamFloat;
    const std::uint32_t columns = param.m_ColCount;
    if (m_CbIndex < 0)
    {
        if (paramIndex >= m_Cache->GetCount())
            return;
        if (isFloat && columns == 4)
        {
            m_Cache->CompareAndStore(paramIndex, values, static_cast<std::uint32_t>(count) * 4, count <= 4, m_Stamp);
            return;
        }
        const std::uint32_t total = static_cast<std::uint32_t>(count) * columns;
        Scratch words(total);
        for (std::uint16_t e = 0; e < count; ++e)
        {
            const float* source = &values[e].x;
            for (std::uint32_t c = 0; c < columns; ++c)
            {
                if (isFloat)
                    std::memcpy(&words.Data()[e * columns + c], &source[c], 4);
                else
                    words.Data()[e * columns + c] = FloatToWord(source[c], param.m_Type);
            }
        }
        m_Cache->CompareAndStore(paramIndex, words.Data(), total, total <= 16, m_Stamp);
        return;
    }
    // In a block, one vector writes only its columns; an array writes 16 bytes per element. Floats
    // come straight from the 16-byte Vector4f elements, and other types are converted into zeroed
    // 4-word slots.
    const std::size_t bytes = count == 1 ? columns * 4u : static_cast<std::size_t>(count) * 16;
    if (isFloat)
    {
        Write(param, values, bytes);
        return;
    }
    Scratch words(static_cast<std::size_t>(count) * 4);
    for (std::uint16_t e = 0; e < count; ++e)
    {
        const float* source = &values[e].x;
        for (std::uint32_t c = 0; c < columns && c < 4; ++c)
            words.Data()[e * 4 + c] = FloatToWord(source[c], param.m_Type);
    }
    Write(param, words.Data(), bytes);
}

void GLESGpuProgramApplier::ApplyMatrix(std::size_t paramIndex, const GpuProgramParameters::ValueParameter& param,
                                        const Matrix4x4f* values, std::uint16_t count)
{
    // A 3x3 matrix is cut down to 9 floats by copying the first three floats of each of the first
    // three 4-float columns of the 4x4 source, then written as 36 bytes per matrix or 9 cache
    // words.
    if (param.m_RowCount == 3 && param.m_ColCount == 3)
    {
        Scratch reduced(static_cast<std::size_t>(count) * 9);
        for (std::uint16_t m = 0; m < count; ++m)
        {
            const float* source = values[m].GetPtr();
            float* target = reinterpret_cast<float*>(reduced.Data()) + m * 9;
            for (int column = 0; column < 3; ++column)
                std::memcpy(target + column * 3, source + column * 4, 12);
        }
        if (m_CbIndex >= 0)
            Write(param, reduced.Data(), static_cast<std::size_t>(count) * 36);
        else if (paramIndex < m_Cache->GetCount())
            m_Cache->CompareAndStore(paramIndex, reduced.Data(), static_cast<std::uint32_t>(count) * 9, count == 1,
                                     m_Stamp);
        return;
    }
    // Only 3x3 and 4x4 matrices are written; any other shape returns without writing.
    if (param.m_RowCount != 4 || param.m_ColCount != 4)
        return;
    if (m_CbIndex >= 0)
        Write(param, values, static_cast<std::size_t>(count) * 64);
    else if (paramIndex < m_Cache->GetCount())
        m_Cache->CompareAndStore(paramIndex, values, static_cast<std::uint32_t>(count) * 16, count == 1, m_Stamp);
}

// A section is a series of 4-byte headers, each followed by its data, and ends with
// kValueBlockTerminator. The low 16 bits of a header name the parameter and the high 16 bits give
// the element count written; for example, 0x00030002 is 3 elements of parameter 2. It returns the
// byte after the terminator, or nullptr when a header names a parameter the list lacks.
const std::uint8_t* GLESGpuProgramApplier::ApplyValueSection(const GpuProgramParameters::ValueParameterArray& list,
                                                             const std::uint8_t* buffer)
{
    while (true)
    {
        std::uint32_t header = 0;
        // The header is read with memcpy because the buffer gives no alignment guarantee.
        std::memcpy(&header, buffer, 4);
        buffer += 4;
        if (header == GpuProgramParameters::kValueBlockTerminator)
            return buffer;
        const std::size_t position = header & 0xFFFFu;
        const std::uint16_t written = static_cast<std::uint16_t>(header >> 16);
        if (position >= list.size())
        {
            ErrorString(Format("GPU program values name parameter %zu of %zu; the rest of the values is ignored.",
                               position, list.size()));
            return nullptr;
        }
        const GpuProgramParameters::ValueParameter& param = list[position];
        // The cache slot and the buffer region hold the parameter's own elements only.
        const std::uint16_t count =
            static_cast<std::uint16_t>(std::min<int>(written, param.GetElementCount()));
        if (param.IsMatrix())
        {
            ApplyMatrix(position, param, reinterpret_cast<const Matrix4x4f*>(buffer), count);
            // The buffer always moves past every element written (64 bytes per matrix, 4 per
            // scalar, 16 per vector), even when fewer are applied, so the next header stays in
            // step.
            buffer += static_cast<std::size_t>(written) * 64;
        }
        else if (param.m_ColCount == 1 && param.m_RowCount == 1)
        {
            ApplyFloat(position, param, reinterpret_cast<const float*>(buffer), count);
            buffer += static_cast<std::size_t>(written) * 4;
        }
        else
        {
            ApplyVector(position, param, reinterpret_cast<const Vector4f*>(buffer), count);
            buffer += static_cast<std::size_t>(written) * 16;
        }
    }
}

// ---- The program's application ------------------------------------------------------------

void GlslGpuProgramGLES::ApplyGpuProgramGLES(std::uint32_t stamp, const GpuProgramParameters& params,
                                             const std::uint8_t* values, bool bindConstantBuffers)
{
    // Without a linked program or a value buffer there is nothing to apply.
    if (m_Programs.empty() || values == nullptr)
        return;
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    GLESGpuProgramApplier applier(m_UniformCache, device, stamp);
    // The first section holds the default block's values and goes to the uniform cache; the
    // sections that follow match the layout's constant buffers one by one.
    const std::uint8_t* at = applier.ApplyValueSection(params.GetValueParams(), values);
    if (at == nullptr)
        return;
    for (const GpuProgramParameters::ConstantBuffer& cb : params.GetConstantBuffers())
    {
        int index = -1;
        if (device != nullptr)
        {
            ConstantBuffersGLES& buffers = device->GetState().constantBuffers;
            // The device's buffer is found by name and size. It is bound to the block's binding
            // point only when asked, and the section is written into it either way.
            index = buffers.FindCB(CbKey(cb.m_Name.index, cb.m_Size));
            if (bindConstantBuffers)
                buffers.BindCB(index, cb.m_BindIndex);
        }
        applier.SetConstantBuffer(index);
        at = applier.ApplyValueSection(cb.m_ValueParams, at);
        if (at == nullptr)
            return;
    }
    // Without a device only the uniform cache was updated, and the remaining texture, buffer and
    // sampler records are not read.
    if (device == nullptr)
        return;
    at = ApplyTextureParameters(at, *device, kShaderVertex);
    const dynamic_array<GpuProgramParameters::BufferParameter>& buffers = params.GetBufferParams();
    // Buffer records are pairs of parameter index and buffer id, ended by an index of -1; a zero
    // id or an index outside the buffer list is skipped. The two back-end values become the
    // counter's binding and offset.
    while (true)
    {
        std::int32_t index = 0;
        std::memcpy(&index, at, 4);
        at += 4;
        if (index == -1)
            break;
        ComputeBufferID id;
        std::memcpy(&id.m_ID, at, 4);
        at += 4;
        if (id.m_ID == 0 || index < 0 || static_cast<std::size_t>(index) >= buffers.size())
            continue;
        const GpuProgramParameters::BufferParameter& buffer = buffers[static_cast<std::size_t>(index)];
        device->SetComputeBuffer(id, buffer.m_Index,
                                 ComputeBufferCounter{buffer.m_BackEndValue0,
                                                      static_cast<std::uint32_t>(buffer.m_BackEndValue1)},
                                 false, false);
    }
    (void)ApplySamplerParameters(at, *device, kShaderVertex);
}
