// Shaders, programs, draws, compute dispatches and the fixed-function switches.
#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"
#include "runtime/gfxdevice/opengles/TranslateGLES.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <vector>

namespace
{
// Info logs are read with the length the driver reports, never more than this.
constexpr GLint kMaxInfoLogLength = 64 * 1024;

// Returns table[index] only when index lies in 0..N-1; otherwise returns the fallback. For
// example, with a 6-entry table, index -1 or 6 both give the fallback, so out-of-range enums never
// read past the table.
template <class T, std::size_t N> GLenum Lookup(const T (&table)[N], int index, GLenum fallback)
{
    return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : fallback;
}
} // namespace

namespace gl
{
GLenum GetShaderStage(ShaderStage stage)
{
    static const GLenum kStages[] = {GL_VERTEX_SHADER,   GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER,
                                     GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER,     GL_COMPUTE_SHADER};
    // Stages outside the table map to 0, which glCreateShader does not accept as a shader type.
    return Lookup(kStages, stage, 0);
}

GLenum GetTopology(GfxPrimitiveType type)
{
    // The 0 entry is the quad slot, which has no GL primitive; DrawMode rejects quads before this
    // value could reach a draw call.
    static const GLenum kTopologies[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, 0, GL_LINES, GL_LINE_STRIP, GL_POINTS};
    return Lookup(kTopologies, type, 0);
}

GLenum GetBlendFactor(int mode)
{
    static const GLenum kFactors[kBlendModeCount] = {GL_ZERO,
                                                     GL_ONE,
                                                     GL_DST_COLOR,
                                                     GL_SRC_COLOR,
                                                     GL_ONE_MINUS_DST_COLOR,
                                                     GL_SRC_ALPHA,
                                                     GL_ONE_MINUS_SRC_COLOR,
                                                     GL_DST_ALPHA,
                                                     GL_ONE_MINUS_DST_ALPHA,
                                                     GL_SRC_ALPHA_SATURATE,
                                                     GL_ONE_MINUS_SRC_ALPHA};
    // Modes outside the table fall back to GL_ONE.
    return Lookup(kFactors, mode, GL_ONE);
}

GLenum GetBlendEquation(int op)
{
    static const GLenum kEquations[kBlendOpCount] = {GL_FUNC_ADD,
                                                     GL_FUNC_SUBTRACT,
                                                     GL_FUNC_REVERSE_SUBTRACT,
                                                     GL_MIN,
                                                     GL_MAX,
                                                     GL_CLEAR,
                                                     GL_SET,
                                                     GL_COPY,
                                                     GL_COPY_INVERTED,
                                                     GL_NOOP,
                                                     GL_INVERT,
                                                     GL_AND,
                                                     GL_NAND,
                                                     GL_OR,
                                                     GL_NOR,
                                                     GL_XOR,
                                                     GL_EQUIV,
                                                     GL_AND_REVERSE,
                                                     GL_AND_INVERTED,
                                                     GL_OR_REVERSE,
                                                     GL_OR_INVERTED,
                                                     GL_MULTIPLY_KHR,
                                                     GL_SCREEN_KHR,
                                                     GL_OVERLAY_KHR,
                                                     GL_DARKEN_KHR,
                                                     GL_LIGHTEN_KHR,
                                                     GL_COLORDODGE_KHR,
                                                     GL_COLORBURN_KHR,
                                                     GL_HARDLIGHT_KHR,
                                                     GL_SOFTLIGHT_KHR,
                                                     GL_DIFFERENCE_KHR,
                                                     GL_EXCLUSION_KHR,
                                                     GL_HSL_HUE_KHR,
                                                     GL_HSL_SATURATION_KHR,
                                                     GL_HSL_COLOR_KHR,
                                                     GL_HSL_LUMINOSITY_KHR};
    // Operations outside the table fall back to GL_FUNC_ADD.
    return Lookup(kEquations, op, GL_FUNC_ADD);
}

GLenum GetCompareFunction(int function)
{
    static const GLenum kFunctions[kCompareFunctionCount] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                                             GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    // Functions outside the table fall back to GL_ALWAYS.
    return Lookup(kFunctions, function, GL_ALWAYS);
}

GLenum GetStencilOperation(int operation)
{
    static const GLenum kOperations[kStencilOpCount] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                                        GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    // Operations outside the table fall back to GL_KEEP.
    return Lookup(kOperations, operation, GL_KEEP);
}
} // namespace gl

// Returns the shader name straight after compiling, without checking the result; callers pass it
// to CheckShader to learn whether compilation succeeded.
GLuint ApiGLES::CreateShader(gl::ShaderStage stage, const char* source)
{
    const GLuint shader = glCreateShader(gl::GetShaderStage(stage));
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

bool ApiGLES::CheckShader(GLuint& shader, bool, int instanceID)
{
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    // A status of 1 is GL_TRUE. Any other value is treated as a failure.
    if (status == 1)
        return true;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length > 0)
    {
        // The reported length is capped, so a driver that reports 100000 gets a 65536-byte read.
        length = std::min(length, kMaxInfoLogLength);
        // One extra zero byte keeps the log terminated even if the driver fills all `length`
        // bytes.
        std::vector<char> log(static_cast<std::size_t>(length) + 1, 0);
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        printf_console("%s\n", log.data());
    }
    else
        DebugStringToFile("GLSL compilation failed, no infolog provided", 0, __FILE__, __LINE__, kLogFlagError,
                          instanceID);
    // On failure the shader is deleted and the caller's handle becomes kInvalidValue, so the
    // caller is left holding no stale name.
    DeleteShader(shader);
    return false;
}

void ApiGLES::DeleteShader(GLuint& shader)
{
    // Both 0 and kInvalidValue mean "no shader". Because a deleted handle is set to kInvalidValue,
    // calling this twice is harmless.
    if (shader == 0 || shader == kInvalidValue)
        return;
    glDeleteShader(shader);
    shader = kInvalidValue;
}

GLuint ApiGLES::CreateProgram()
{
    return glCreateProgram();
}

GLuint ApiGLES::CreateGraphicsProgram(GLuint s0, GLuint s1, GLuint s2, GLuint s3, GLuint s4)
{
    const GLuint program = glCreateProgram();
    // The retrievable hint only takes effect if it is set before linking, which is why it is
    // applied here, ahead of LinkProgram.
    if (m_Caps->gles.hasProgramBinaryRetrievable)
        glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    // Zero entries are empty stage slots and are skipped. The program is not linked here: callers
    // call LinkProgram and then CheckProgram.
    for (GLuint shader : {s0, s1, s2, s3, s4})
        if (shader != 0)
            glAttachShader(program, shader);
    return program;
}

GLuint ApiGLES::CreateComputeProgram(GLuint shader)
{
    // Unlike CreateGraphicsProgram, this links immediately, so CheckProgram can be called on the
    // result right away.
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    return program;
}

void ApiGLES::LinkProgram(GLuint program)
{
    glLinkProgram(program);
}

bool ApiGLES::CheckProgram(GLuint& program)
{
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == 1)
        return true;
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length > 0)
    {
        length = std::min(length, kMaxInfoLogLength);
        std::vector<char> log(static_cast<std::size_t>(length) + 1, 0);
        glGetProgramInfoLog(program, length, nullptr, log.data());
        ErrorString(Format("-------- GLSL link error: %s\n\n", log.data()));
    }
    else
        ErrorString("-------- GLSL link failed, no info log provided.");
    // Deletes through DeleteProgram, so a failed program that happens to be bound is also unbound,
    // and the caller's handle becomes kInvalidValue.
    if (program != 0 && program != kInvalidValue)
        DeleteProgram(program);
    return false;
}

void ApiGLES::DeleteProgram(GLuint& program)
{
    if (program == 0 || program == kInvalidValue)
        return;
    // Deleting the bound program also clears the cached binding. Without this, a later program
    // that GL gives the same name would be skipped by BindProgram's cache check.
    if (program == m_CurrentProgram)
    {
        m_CurrentProgram = 0;
        m_ProgramUsesPatches = 0;
        glUseProgram(0);
    }
    glDeleteProgram(program);
    program = kInvalidValue;
}

void ApiGLES::DetachShaders(GLuint program, GLuint s0, GLuint s1, GLuint s2, GLuint s3, GLuint s4)
{
    for (GLuint shader : {s0, s1, s2, s3, s4})
        if (shader != 0)
            glDetachShader(program, shader);
}

void ApiGLES::BindProgram(GLuint program, bool usesPatches)
{
    // The cache is trusted only while m_CacheValid. On a skipped call the stored patch flag is
    // left as it was.
    if (m_CacheValid && m_CurrentProgram == program)
        return;
    m_CurrentProgram = program;
    // DrawArrays and DrawElements read this flag to decide whether to draw GL_PATCHES.
    m_ProgramUsesPatches = usesPatches ? 1 : 0;
    glUseProgram(program);
}

namespace
{
// The mode of a draw: patches while the program tessellates. Quads have no GL primitive:
// the caller must have turned them into triangles or patches. (GL_POINTS is 0, so the mode
// itself cannot tell a missing one.)
bool DrawMode(GfxPrimitiveType type, bool patches, GLenum& mode)
{
    // A tessellating program always draws patches, whatever topology was requested.
    if (patches)
    {
        mode = GL_PATCHES;
        return true;
    }
    // Accepts only values from triangles to points, excluding quads. Anything else returns false,
    // and the calling draw then returns without issuing anything.
    const bool known = type >= kPrimitiveTriangles && type <= kPrimitivePoints && type != kPrimitiveQuads;
    AssertMsg(known, "OpenGL: a draw of quads or of an unknown topology has no GL mode; skipped");
    mode = gl::GetTopology(type);
    return known;
}
} // namespace

void ApiGLES::DrawArrays(GfxPrimitiveType type, GLint first, GLsizei count, GLsizei instances)
{
    GLenum mode = 0;
    if (!DrawMode(type, m_ProgramUsesPatches != 0, mode))
        return;
    // Instancing is used only for two or more instances and only when the caps report it. A count
    // of 0 or 1 falls through to a plain glDrawArrays.
    if (instances >= 2 && (m_Caps->shaderCaps & gles::kShaderReqInstancing) != 0)
        glDrawArraysInstanced(mode, first, count, instances);
    else
        glDrawArrays(mode, first, count);
}

void ApiGLES::DrawElements(GfxPrimitiveType type, const void* indices, GLsizei count, GLint baseVertex,
                           GLsizei instances, int indexSize)
{
    // 32-bit indices are refused up front when the caps lack them, and the draw is dropped with a
    // warning.
    if (indexSize == 4 && !m_Caps->has32BitIndexBuffer)
    {
        WarningString("OpenGL: GPU does not support 32 bit mesh index buffers; skipped draw call");
        return;
    }
    GLenum mode = 0;
    if (!DrawMode(type, m_ProgramUsesPatches != 0, mode))
        return;
    // indexSize 4 selects 32-bit indices; any other size is drawn as 16-bit.
    const GLenum indexType = indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    const bool instanced = instances >= 2 && (m_Caps->shaderCaps & gles::kShaderReqInstancing) != 0;
    // The base-vertex entry points are used only when baseVertex is nonzero and the caps have
    // them. Otherwise the plain indexed calls are made.
    if (baseVertex != 0 && m_Caps->gles.hasDrawBaseVertex)
    {
        if (instanced)
            glDrawElementsInstancedBaseVertex(mode, count, indexType, indices, instances, baseVertex);
        else
            glDrawElementsBaseVertex(mode, count, indexType, indices, baseVertex);
    }
    else if (instanced)
        glDrawElementsInstanced(mode, count, indexType, indices, instances);
    else
        glDrawElements(mode, count, indexType, indices);
}

void ApiGLES::DrawArraysIndirect(GfxPrimitiveType type, GLuint buffer, GLuint offset)
{
    GLenum mode = 0;
    // Indirect draws pass false for patches, so the program's tessellation flag does not affect
    // them.
    if (!DrawMode(type, false, mode))
        return;
    BindDrawIndirectBuffer(buffer);
    // With an indirect buffer bound, GL reads the pointer argument as a byte offset into that
    // buffer, so the offset is passed as a pointer value.
    glDrawArraysIndirect(mode, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)));
}

void ApiGLES::DrawElementsIndirect(GfxPrimitiveType type, GLuint buffer, GLuint offset, int indexSize)
{
    GLenum mode = 0;
    if (!DrawMode(type, false, mode))
        return;
    BindDrawIndirectBuffer(buffer);
    const GLenum indexType = indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    glDrawElementsIndirect(mode, indexType, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)));
}

void ApiGLES::Dispatch(GLuint x, GLuint y, GLuint z)
{
    glDispatchCompute(x, y, z);
}

void ApiGLES::DispatchIndirect(GLuint buffer, GLuint offset)
{
    BindDispatchIndirectBuffer(buffer);
    // The offset is a byte offset into the dispatch-indirect buffer that was just bound.
    glDispatchComputeIndirect(static_cast<GLintptr>(offset));
}

void ApiGLES::BindStencilState(const GfxStencilState* state, int ref)
{
    // The cache compares the state pointer and the ref, not the state's contents, and does not
    // consult m_CacheValid.
    if (state == m_StencilState && ref == m_StencilRef)
        return;
    m_StencilState = state;
    m_StencilRef = ref;
    // A null state is recorded in the cache but leaves GL stencil state untouched.
    if (state == nullptr)
        return;
    if (state->stencilEnable)
        Enable(gl::kStencilTest);
    else
        Disable(gl::kStencilTest);
    // Both faces use the same ref and read mask; only the compare function and the ops differ per
    // face.
    glStencilFuncSeparate(GL_FRONT, gl::GetCompareFunction(state->front.func), ref, state->readMask);
    glStencilOpSeparate(GL_FRONT, gl::GetStencilOperation(state->front.failOp),
                        gl::GetStencilOperation(state->front.zFailOp), gl::GetStencilOperation(state->front.passOp));
    glStencilFuncSeparate(GL_BACK, gl::GetCompareFunction(state->back.func), ref, state->readMask);
    glStencilOpSeparate(GL_BACK, gl::GetStencilOperation(state->back.failOp),
                        gl::GetStencilOperation(state->back.zFailOp), gl::GetStencilOperation(state->back.passOp));
    glStencilMask(state->writeMask);
}

void ApiGLES::SetCullMode(CullMode mode)
{
    if (m_CacheValid && m_CullMode == mode)
        return;
    // The mode is cached before the switch, so a value the switch does not handle is remembered
    // even though it changes no GL state.
    m_CullMode = mode;
    switch (mode)
    {
    case kCullOff:
        Disable(gl::kCullFace);
        break;
    case kCullFront:
        glCullFace(GL_FRONT);
        Enable(gl::kCullFace);
        break;
    case kCullBack:
        glCullFace(GL_BACK);
        Enable(gl::kCullFace);
        break;
    default:
        break;
    }
}

void ApiGLES::EnableClipPlanes(std::uint32_t mask)
{
    if (!m_Caps->gles.hasClipDistance)
        return;
    if (m_CacheValid && m_EnabledClipPlanes == mask)
        return;
    // Only bits that differ between the cached and the requested mask are toggled.
    const std::uint32_t old = m_EnabledClipPlanes;
    // The loop stops once neither mask has any higher bit set. For example, old 0b0101 and mask
    // 0b0110 disable plane 0, enable plane 1, leave plane 2 alone, and end at i = 3.
    for (int i = 0; i < 32 && ((old | mask) >> i) != 0; ++i)
    {
        const std::uint32_t bit = 1u << i;
        if ((old & bit) == (mask & bit))
            continue;
        if ((mask & bit) != 0)
            glEnable(GL_CLIP_DISTANCE0 + static_cast<GLenum>(i));
        else
            glDisable(GL_CLIP_DISTANCE0 + static_cast<GLenum>(i));
    }
    m_EnabledClipPlanes = mask;
}

void ApiGLES::SetPatchVertices(int count)
{
    // Skips the GL call when the cached count already matches and the cache is valid.
    if (m_CacheValid && m_PatchVertices == count)
        return;
    m_PatchVertices = count;
    glPatchParameteri(GL_PATCH_VERTICES, count);
}

void ApiGLES::Submit(gl::SubmitMode mode)
{
    // Any mode other than flush or finish does nothing.
    if (mode == gl::kSubmitFlush)
        glFlush();
    else if (mode == gl::kSubmitFinish)
        glFinish();
}

void ApiGLES::DebugLabel(gl::ObjectType type, GLuint name, const char* label) const
{
    // Passing a length of 0 tells GL that the label is null-terminated. Without debug-label
    // support the call is skipped silently.
    if (m_Caps->gles.hasDebugLabel)
        glLabelObjectEXT(translate->ObjectType(type), name, 0, label);
}

void ApiGLES::GetDebugLabel(gl::ObjectType type, GLuint name, int bufSize, int* length, char* label) const
{
    // Without debug-label support the output buffer and length are left unwritten.
    if (m_Caps->gles.hasDebugLabel)
        glGetObjectLabelEXT(translate->ObjectType(type), name, bufSize, length, label);
}
