/*
 * Intercepts calls made through an ApiGLES function table so tests can count and inspect them.
 * Constructing a GLCallCounter copies each covered entry of the table into m_Saved, puts a
 * matching Counted_ wrapper in its place and publishes the object through s_Active. Every wrapper
 * appends a record of its name and widened arguments to m_Calls, then forwards the original
 * arguments to the saved function, so the real GL work still happens. The destructor writes the
 * saved pointers back and clears s_Active, and Count and Last query the recorded list in call
 * order.
 */
#include "runtime/gfxdevice/opengles/tests/GLCallCounter.h"

#include <cstdint>
#include <cstring>

namespace gltest
{
// The wrappers are plain function pointers stored in the table and carry no context of their own,
// so this static pointer is how they find the counter to record into and the saved functions to
// forward to. It is null outside a counter's lifetime, and every wrapper dereferences it without a
// check, so a wrapper must only run while a counter exists.
GLCallCounter* GLCallCounter::s_Active = nullptr;

namespace
{
// Appends one entry to the active counter's m_Calls, so the list keeps the exact order in which
// calls went through the table. The argument vector is moved in rather than copied. Each wrapper
// in this file passes at least one argument, so a stored record never has an empty argument list.
void Record(const char* name, std::vector<unsigned long long> arguments)
{
    GLCallCounter::s_Active->m_Calls.push_back({name, std::move(arguments)});
}

// Each wrapper follows the same two steps: record first, then forward to the function that was in
// the table before the counter was built. Recording before forwarding means the call is counted
// even if the forwarded function never returns normally. Integer arguments are widened with
// static_cast, so a negative signed value wraps: for example, -1 is recorded as
// 18446744073709551615.
void APIENTRY Counted_glEnable(GLenum a0)
{
    Record("glEnable", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glEnable(a0);
}

void APIENTRY Counted_glDisable(GLenum a0)
{
    Record("glDisable", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glDisable(a0);
}

void APIENTRY Counted_glBindBuffer(GLenum a0, GLuint a1)
{
    Record("glBindBuffer", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glBindBuffer(a0, a1);
}

// All three values are recorded, so a test can check which index a buffer was bound to as well as
// the buffer name.
void APIENTRY Counted_glBindBufferBase(GLenum a0, GLuint a1, GLuint a2)
{
    Record("glBindBufferBase", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                                static_cast<unsigned long long>(a2)});
    GLCallCounter::s_Active->m_Saved.glBindBufferBase(a0, a1, a2);
}

void APIENTRY Counted_glBindFramebuffer(GLenum a0, GLuint a1)
{
    Record("glBindFramebuffer", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glBindFramebuffer(a0, a1);
}

void APIENTRY Counted_glBindTexture(GLenum a0, GLuint a1)
{
    Record("glBindTexture", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glBindTexture(a0, a1);
}

void APIENTRY Counted_glActiveTexture(GLenum a0)
{
    Record("glActiveTexture", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glActiveTexture(a0);
}

void APIENTRY Counted_glUseProgram(GLuint a0)
{
    Record("glUseProgram", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glUseProgram(a0);
}

void APIENTRY Counted_glBindVertexArray(GLuint a0)
{
    Record("glBindVertexArray", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glBindVertexArray(a0);
}

// The pointer argument is recorded as its address value. When a buffer is bound, GL treats that
// pointer as a byte offset, so passing (const void*)16 is recorded as 16. The GLboolean normalized
// flag is recorded as its integer value.
void APIENTRY Counted_glVertexAttribPointer(GLuint a0, GLint a1, GLenum a2, GLboolean a3, GLsizei a4, const void* a5)
{
    Record("glVertexAttribPointer", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                                     static_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3),
                                     static_cast<unsigned long long>(a4), reinterpret_cast<unsigned long long>(a5)});
    GLCallCounter::s_Active->m_Saved.glVertexAttribPointer(a0, a1, a2, a3, a4, a5);
}

// Works like the float variant above but without a normalized flag, so five values are recorded
// and the pointer-as-offset is the last of them.
void APIENTRY Counted_glVertexAttribIPointer(GLuint a0, GLint a1, GLenum a2, GLsizei a3, const void* a4)
{
    Record("glVertexAttribIPointer", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                                      static_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3),
                                      reinterpret_cast<unsigned long long>(a4)});
    GLCallCounter::s_Active->m_Saved.glVertexAttribIPointer(a0, a1, a2, a3, a4);
}

// Only the attribute index and the address of the float array are recorded. The four floats
// themselves are not read, so two calls that pass the same array holding different values produce
// identical records.
void APIENTRY Counted_glVertexAttrib4fv(GLuint a0, const GLfloat* a1)
{
    Record("glVertexAttrib4fv", {static_cast<unsigned long long>(a0), reinterpret_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glVertexAttrib4fv(a0, a1);
}

void APIENTRY Counted_glEnableVertexAttribArray(GLuint a0)
{
    Record("glEnableVertexAttribArray", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glEnableVertexAttribArray(a0);
}

void APIENTRY Counted_glDisableVertexAttribArray(GLuint a0)
{
    Record("glDisableVertexAttribArray", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glDisableVertexAttribArray(a0);
}

// All four values are recorded: mode, first vertex, vertex count and instance count.
void APIENTRY Counted_glDrawArraysInstanced(GLenum a0, GLint a1, GLsizei a2, GLsizei a3)
{
    Record("glDrawArraysInstanced", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1), static_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3)});
    GLCallCounter::s_Active->m_Saved.glDrawArraysInstanced(a0, a1, a2, a3);
}

void APIENTRY Counted_glDrawElementsInstanced(GLenum a0, GLsizei a1, GLenum a2, const void* a3, GLsizei a4)
{
    Record("glDrawElementsInstanced", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1), static_cast<unsigned long long>(a2), reinterpret_cast<unsigned long long>(a3), static_cast<unsigned long long>(a4)});
    GLCallCounter::s_Active->m_Saved.glDrawElementsInstanced(a0, a1, a2, a3, a4);
}

// The base vertex is a signed GLint, so a negative value wraps when widened. For example, a base
// vertex of -4 is recorded as 2^64 - 4.
void APIENTRY Counted_glDrawElementsBaseVertex(GLenum a0, GLsizei a1, GLenum a2, const void* a3, GLint a4)
{
    Record("glDrawElementsBaseVertex", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1), static_cast<unsigned long long>(a2), reinterpret_cast<unsigned long long>(a3), static_cast<unsigned long long>(a4)});
    GLCallCounter::s_Active->m_Saved.glDrawElementsBaseVertex(a0, a1, a2, a3, a4);
}

// The location and the integer value are both recorded. A location of -1 becomes
// 18446744073709551615 in the record.
void APIENTRY Counted_glUniform1i(GLint a0, GLint a1)
{
    Record("glUniform1i", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glUniform1i(a0, a1);
}

// Only the location and the count are recorded. The float data behind a2 is forwarded but never
// read here, so a test can check how many elements were uploaded, but not which values.
void APIENTRY Counted_glUniform1fv(GLint a0, GLsizei a1, const GLfloat* a2)
{
    Record("glUniform1fv", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glUniform1fv(a0, a1, a2);
}

void APIENTRY Counted_glUniform4fv(GLint a0, GLsizei a1, const GLfloat* a2)
{
    Record("glUniform4fv", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glUniform4fv(a0, a1, a2);
}

// Location, count and the transpose flag are recorded. The matrix data pointer is forwarded
// without being recorded.
void APIENTRY Counted_glUniformMatrix4fv(GLint a0, GLsizei a1, GLboolean a2, const GLfloat* a3)
{
    Record("glUniformMatrix4fv", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1), static_cast<unsigned long long>(a2)});
    GLCallCounter::s_Active->m_Saved.glUniformMatrix4fv(a0, a1, a2, a3);
}

// The barrier bits are recorded as one combined value, so a test comparing it must use the same OR
// of flags the caller passed.
void APIENTRY Counted_glMemoryBarrier(GLbitfield a0)
{
    Record("glMemoryBarrier", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glMemoryBarrier(a0);
}

// All six values are recorded. The index pointer is widened as an address, and the signed base
// vertex wraps if negative.
void APIENTRY Counted_glDrawElementsInstancedBaseVertex(GLenum a0, GLsizei a1, GLenum a2, const void* a3, GLsizei a4, GLint a5)
{
    Record("glDrawElementsInstancedBaseVertex", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                  static_cast<unsigned long long>(a2), reinterpret_cast<unsigned long long>(a3),
                  static_cast<unsigned long long>(a4), static_cast<unsigned long long>(a5)});
    GLCallCounter::s_Active->m_Saved.glDrawElementsInstancedBaseVertex(a0, a1, a2, a3, a4, a5);
}

void APIENTRY Counted_glDrawArrays(GLenum a0, GLint a1, GLsizei a2)
{
    Record("glDrawArrays", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                            static_cast<unsigned long long>(a2)});
    GLCallCounter::s_Active->m_Saved.glDrawArrays(a0, a1, a2);
}

void APIENTRY Counted_glDrawElements(GLenum a0, GLsizei a1, GLenum a2, const void* a3)
{
    Record("glDrawElements", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                              static_cast<unsigned long long>(a2), reinterpret_cast<unsigned long long>(a3)});
    GLCallCounter::s_Active->m_Saved.glDrawElements(a0, a1, a2, a3);
}

// In GL, the third argument is an offset into the bound indirect buffer. It is recorded as that
// pointer's integer value.
void APIENTRY Counted_glDrawElementsIndirect(GLenum a0, GLenum a1, const void* a2)
{
    Record("glDrawElementsIndirect", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                                      reinterpret_cast<unsigned long long>(a2)});
    GLCallCounter::s_Active->m_Saved.glDrawElementsIndirect(a0, a1, a2);
}

void APIENTRY Counted_glDrawBuffer(GLenum a0)
{
    Record("glDrawBuffer", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glDrawBuffer(a0);
}

// The count and the address of the enum array are recorded. The attachment enums in the array are
// not read, so only the pointer identity shows up in the record.
void APIENTRY Counted_glDrawBuffers(GLsizei a0, const GLenum* a1)
{
    Record("glDrawBuffers", {static_cast<unsigned long long>(a0), reinterpret_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glDrawBuffers(a0, a1);
}

void APIENTRY Counted_glClear(GLbitfield a0)
{
    Record("glClear", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glClear(a0);
}

// The float channels are converted by value with static_cast, not by bit pattern as in
// glPolygonOffset below. A colour of 0.5f is recorded as 0 and 1.0f as 1, so only whole-number
// channel values survive in the record.
void APIENTRY Counted_glClearColor(GLfloat a0, GLfloat a1, GLfloat a2, GLfloat a3)
{
    Record("glClearColor", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                            static_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3)});
    GLCallCounter::s_Active->m_Saved.glClearColor(a0, a1, a2, a3);
}

// Each channel flag is recorded as its GLboolean integer, giving four 0 or 1 values in red, green,
// blue, alpha order.
void APIENTRY Counted_glColorMask(GLboolean a0, GLboolean a1, GLboolean a2, GLboolean a3)
{
    Record("glColorMask", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                           static_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3)});
    GLCallCounter::s_Active->m_Saved.glColorMask(a0, a1, a2, a3);
}

// All ten values are recorded in call order. The mask and filter are the last two entries, after
// the eight source and destination coordinates.
void APIENTRY Counted_glBlitFramebuffer(GLint a0, GLint a1, GLint a2, GLint a3, GLint a4, GLint a5, GLint a6, GLint a7,
                                        GLbitfield a8, GLenum a9)
{
    Record("glBlitFramebuffer", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                                 static_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3),
                                 static_cast<unsigned long long>(a4), static_cast<unsigned long long>(a5),
                                 static_cast<unsigned long long>(a6), static_cast<unsigned long long>(a7),
                                 static_cast<unsigned long long>(a8), static_cast<unsigned long long>(a9)});
    GLCallCounter::s_Active->m_Saved.glBlitFramebuffer(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

void APIENTRY Counted_glCullFace(GLenum a0)
{
    Record("glCullFace", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glCullFace(a0);
}

// Face, function, reference and mask are recorded. A negative reference wraps when widened, and
// the mask keeps its unsigned value.
void APIENTRY Counted_glStencilFuncSeparate(GLenum a0, GLenum a1, GLint a2, GLuint a3)
{
    Record("glStencilFuncSeparate", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                                     static_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3)});
    GLCallCounter::s_Active->m_Saved.glStencilFuncSeparate(a0, a1, a2, a3);
}

void APIENTRY Counted_glStencilOpSeparate(GLenum a0, GLenum a1, GLenum a2, GLenum a3)
{
    Record("glStencilOpSeparate", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                                   static_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3)});
    GLCallCounter::s_Active->m_Saved.glStencilOpSeparate(a0, a1, a2, a3);
}

void APIENTRY Counted_glStencilMask(GLuint a0)
{
    Record("glStencilMask", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glStencilMask(a0);
}

void APIENTRY Counted_glBindSampler(GLuint a0, GLuint a1)
{
    Record("glBindSampler", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glBindSampler(a0, a1);
}

// The parameter value a2 is a signed GLint, so it is recorded with the same wrapping as other
// signed integers.
void APIENTRY Counted_glTexParameteri(GLenum a0, GLenum a1, GLint a2)
{
    Record("glTexParameteri", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                               static_cast<unsigned long long>(a2)});
    GLCallCounter::s_Active->m_Saved.glTexParameteri(a0, a1, a2);
}

// All five values are recorded: target, level count, internal format, width and height.
void APIENTRY Counted_glTexStorage2D(GLenum a0, GLsizei a1, GLenum a2, GLsizei a3, GLsizei a4)
{
    Record("glTexStorage2D", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                              static_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3),
                              static_cast<unsigned long long>(a4)});
    GLCallCounter::s_Active->m_Saved.glTexStorage2D(a0, a1, a2, a3, a4);
}

void APIENTRY Counted_glGenerateMipmap(GLenum a0)
{
    Record("glGenerateMipmap", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glGenerateMipmap(a0);
}

// The count and the array address are recorded. The texture names inside the array are not read
// here, so a test can only check how many were deleted. The same holds for the buffer and
// framebuffer deletes below.
void APIENTRY Counted_glDeleteTextures(GLsizei a0, const GLuint* a1)
{
    Record("glDeleteTextures", {static_cast<unsigned long long>(a0), reinterpret_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glDeleteTextures(a0, a1);
}

void APIENTRY Counted_glDeleteBuffers(GLsizei a0, const GLuint* a1)
{
    Record("glDeleteBuffers", {static_cast<unsigned long long>(a0), reinterpret_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glDeleteBuffers(a0, a1);
}

void APIENTRY Counted_glDeleteFramebuffers(GLsizei a0, const GLuint* a1)
{
    Record("glDeleteFramebuffers", {static_cast<unsigned long long>(a0), reinterpret_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glDeleteFramebuffers(a0, a1);
}

void APIENTRY Counted_glReadBuffer(GLenum a0)
{
    Record("glReadBuffer", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glReadBuffer(a0);
}

void APIENTRY Counted_glPatchParameteri(GLenum a0, GLint a1)
{
    Record("glPatchParameteri", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glPatchParameteri(a0, a1);
}

// The size is recorded along with the data pointer's address. A null data pointer, which only
// allocates storage, is recorded as 0.
void APIENTRY Counted_glBufferData(GLenum a0, GLsizeiptr a1, const void* a2, GLenum a3)
{
    Record("glBufferData", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
                            reinterpret_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3)});
    GLCallCounter::s_Active->m_Saved.glBufferData(a0, a1, a2, a3);
}

// Only the first five arguments are recorded: target, level, internal format, width and height.
// Border, format, type and the pixel pointer are forwarded but left out of the record.
void APIENTRY Counted_glTexImage2D(GLenum a0, GLint a1, GLint a2, GLsizei a3, GLsizei a4, GLint a5, GLenum a6, GLenum a7, const void* a8)
{
    Record("glTexImage2D", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1), static_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3), static_cast<unsigned long long>(a4)});
    GLCallCounter::s_Active->m_Saved.glTexImage2D(a0, a1, a2, a3, a4, a5, a6, a7, a8);
}

// The first six arguments are recorded: target, level, x and y offsets, width and height. Format,
// type and the pixel pointer are not recorded.
void APIENTRY Counted_glTexSubImage2D(GLenum a0, GLint a1, GLint a2, GLint a3, GLsizei a4, GLsizei a5, GLenum a6, GLenum a7, const void* a8)
{
    Record("glTexSubImage2D", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1), static_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3), static_cast<unsigned long long>(a4), static_cast<unsigned long long>(a5)});
    GLCallCounter::s_Active->m_Saved.glTexSubImage2D(a0, a1, a2, a3, a4, a5, a6, a7, a8);
}

// Three values are recorded: the target, the level and a4. In the GL argument order, a4 is the z
// offset, so a test can tell which layer or slice was written. The x and y offsets, sizes and
// pixel data are not recorded.
void APIENTRY Counted_glTexSubImage3D(GLenum a0, GLint a1, GLint a2, GLint a3, GLint a4, GLsizei a5, GLsizei a6, GLsizei a7, GLenum a8, GLenum a9, const void* a10)
{
    Record("glTexSubImage3D", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1), static_cast<unsigned long long>(a4)});
    GLCallCounter::s_Active->m_Saved.glTexSubImage3D(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
}

// Only the target and the level are recorded. The size, format and data arguments are forwarded
// unrecorded.
void APIENTRY Counted_glTexImage3D(GLenum a0, GLint a1, GLint a2, GLsizei a3, GLsizei a4, GLsizei a5, GLint a6, GLenum a7, GLenum a8, const void* a9)
{
    Record("glTexImage3D", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glTexImage3D(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

// Only the count is recorded. The output array a1 is filled by the forwarded call, after the
// record is made, so generated names never appear in it. The framebuffer variant below behaves the
// same way.
void APIENTRY Counted_glGenTextures(GLsizei a0, GLuint* a1)
{
    Record("glGenTextures", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glGenTextures(a0, a1);
}

// Target, offset and size are recorded, but not the data pointer. This lets a test check which
// byte range was updated.
void APIENTRY Counted_glBufferSubData(GLenum a0, GLintptr a1, GLsizeiptr a2, const void* a3)
{
    Record("glBufferSubData", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1), static_cast<unsigned long long>(a2)});
    GLCallCounter::s_Active->m_Saved.glBufferSubData(a0, a1, a2, a3);
}

void APIENTRY Counted_glGenFramebuffers(GLsizei a0, GLuint* a1)
{
    Record("glGenFramebuffers", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glGenFramebuffers(a0, a1);
}

// The x and y origin are signed and wrap if negative. Width and height are recorded as given.
void APIENTRY Counted_glViewport(GLint a0, GLint a1, GLsizei a2, GLsizei a3)
{
    Record("glViewport", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1), static_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3)});
    GLCallCounter::s_Active->m_Saved.glViewport(a0, a1, a2, a3);
}

void APIENTRY Counted_glDepthFunc(GLenum a0)
{
    Record("glDepthFunc", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glDepthFunc(a0);
}

// The depth write flag is recorded as its GLboolean integer, 0 or 1.
void APIENTRY Counted_glDepthMask(GLboolean a0)
{
    Record("glDepthMask", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glDepthMask(a0);
}

void APIENTRY Counted_glFrontFace(GLenum a0)
{
    Record("glFrontFace", {static_cast<unsigned long long>(a0)});
    GLCallCounter::s_Active->m_Saved.glFrontFace(a0);
}

// The four blend factors are recorded in argument order: source RGB, destination RGB, source
// alpha, destination alpha.
void APIENTRY Counted_glBlendFuncSeparate(GLenum a0, GLenum a1, GLenum a2, GLenum a3)
{
    Record("glBlendFuncSeparate", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1), static_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3)});
    GLCallCounter::s_Active->m_Saved.glBlendFuncSeparate(a0, a1, a2, a3);
}

void APIENTRY Counted_glBlendEquationSeparate(GLenum a0, GLenum a1)
{
    Record("glBlendEquationSeparate", {static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1)});
    GLCallCounter::s_Active->m_Saved.glBlendEquationSeparate(a0, a1);
}

// Floats are recorded as their bit patterns.
void APIENTRY Counted_glPolygonOffset(GLfloat a0, GLfloat a1)
{
    // Copying the four bytes of each float into a uint32_t keeps the exact bit pattern, where a
    // value cast would truncate. For example, 1.0f is recorded as 0x3F800000, not 1. A test must
    // compare against the same bit patterns. Each uint32_t then widens into the vector without
    // changing its value.
    std::uint32_t b0 = 0;
    std::uint32_t b1 = 0;
    std::memcpy(&b0, &a0, 4);
    std::memcpy(&b1, &a1, 4);
    Record("glPolygonOffset", {b0, b1});
    GLCallCounter::s_Active->m_Saved.glPolygonOffset(a0, a1);
}

} // namespace

// Every covered entry is copied into m_Saved before any entry of api is overwritten. If the order
// were reversed, m_Saved would capture the Counted_ wrapper itself, and the forward would call
// back into the wrapper forever. m_Api keeps a reference to the table so the destructor can
// restore the same object, so the table must outlive the counter.
GLCallCounter::GLCallCounter(ApiGLES& api) : m_Api(api)
{
    m_Saved.glDrawArraysInstanced = api.glDrawArraysInstanced;
    m_Saved.glDrawElementsInstanced = api.glDrawElementsInstanced;
    m_Saved.glDrawElementsBaseVertex = api.glDrawElementsBaseVertex;
    m_Saved.glUniform1i = api.glUniform1i;
    m_Saved.glUniform1fv = api.glUniform1fv;
    m_Saved.glUniform4fv = api.glUniform4fv;
    m_Saved.glUniformMatrix4fv = api.glUniformMatrix4fv;
    m_Saved.glMemoryBarrier = api.glMemoryBarrier;
    m_Saved.glDrawElementsInstancedBaseVertex = api.glDrawElementsInstancedBaseVertex;
    m_Saved.glEnable = api.glEnable;
    m_Saved.glDisable = api.glDisable;
    m_Saved.glBindBuffer = api.glBindBuffer;
    m_Saved.glBindBufferBase = api.glBindBufferBase;
    m_Saved.glBindFramebuffer = api.glBindFramebuffer;
    m_Saved.glBindTexture = api.glBindTexture;
    m_Saved.glActiveTexture = api.glActiveTexture;
    m_Saved.glUseProgram = api.glUseProgram;
    m_Saved.glBindVertexArray = api.glBindVertexArray;
    m_Saved.glVertexAttribPointer = api.glVertexAttribPointer;
    m_Saved.glVertexAttribIPointer = api.glVertexAttribIPointer;
    m_Saved.glVertexAttrib4fv = api.glVertexAttrib4fv;
    m_Saved.glEnableVertexAttribArray = api.glEnableVertexAttribArray;
    m_Saved.glDisableVertexAttribArray = api.glDisableVertexAttribArray;
    m_Saved.glDrawArrays = api.glDrawArrays;
    m_Saved.glDrawElements = api.glDrawElements;
    m_Saved.glDrawElementsIndirect = api.glDrawElementsIndirect;
    m_Saved.glDrawBuffer = api.glDrawBuffer;
    m_Saved.glDrawBuffers = api.glDrawBuffers;
    m_Saved.glClear = api.glClear;
    m_Saved.glClearColor = api.glClearColor;
    m_Saved.glColorMask = api.glColorMask;
    m_Saved.glBlitFramebuffer = api.glBlitFramebuffer;
    m_Saved.glCullFace = api.glCullFace;
    m_Saved.glStencilFuncSeparate = api.glStencilFuncSeparate;
    m_Saved.glStencilOpSeparate = api.glStencilOpSeparate;
    m_Saved.glStencilMask = api.glStencilMask;
    m_Saved.glBindSampler = api.glBindSampler;
    m_Saved.glTexParameteri = api.glTexParameteri;
    m_Saved.glTexStorage2D = api.glTexStorage2D;
    m_Saved.glGenerateMipmap = api.glGenerateMipmap;
    m_Saved.glDeleteTextures = api.glDeleteTextures;
    m_Saved.glDeleteBuffers = api.glDeleteBuffers;
    m_Saved.glDeleteFramebuffers = api.glDeleteFramebuffers;
    m_Saved.glReadBuffer = api.glReadBuffer;
    m_Saved.glPatchParameteri = api.glPatchParameteri;
    m_Saved.glBufferData = api.glBufferData;
    m_Saved.glTexImage2D = api.glTexImage2D;
    m_Saved.glTexSubImage2D = api.glTexSubImage2D;
    m_Saved.glTexSubImage3D = api.glTexSubImage3D;
    m_Saved.glTexImage3D = api.glTexImage3D;
    m_Saved.glGenTextures = api.glGenTextures;
    m_Saved.glBufferSubData = api.glBufferSubData;
    m_Saved.glGenFramebuffers = api.glGenFramebuffers;
    m_Saved.glViewport = api.glViewport;
    m_Saved.glDepthFunc = api.glDepthFunc;
    m_Saved.glDepthMask = api.glDepthMask;
    m_Saved.glFrontFace = api.glFrontFace;
    m_Saved.glBlendFuncSeparate = api.glBlendFuncSeparate;
    m_Saved.glBlendEquationSeparate = api.glBlendEquationSeparate;
    m_Saved.glPolygonOffset = api.glPolygonOffset;
    // From this point on, calls made through api reach the wrappers. Each assignment here must
    // have a matching save above and a matching restore in the destructor. An entry that is
    // replaced but not saved would forward through an unset pointer, and one that is not restored
    // would stay redirected after the counter is gone.
    api.glTexImage2D = Counted_glTexImage2D;
    api.glTexSubImage2D = Counted_glTexSubImage2D;
    api.glTexSubImage3D = Counted_glTexSubImage3D;
    api.glTexImage3D = Counted_glTexImage3D;
    api.glGenTextures = Counted_glGenTextures;
    api.glBufferSubData = Counted_glBufferSubData;
    api.glGenFramebuffers = Counted_glGenFramebuffers;
    api.glViewport = Counted_glViewport;
    api.glDepthFunc = Counted_glDepthFunc;
    api.glDepthMask = Counted_glDepthMask;
    api.glFrontFace = Counted_glFrontFace;
    api.glBlendFuncSeparate = Counted_glBlendFuncSeparate;
    api.glBlendEquationSeparate = Counted_glBlendEquationSeparate;
    api.glPolygonOffset = Counted_glPolygonOffset;
    api.glEnable = Counted_glEnable;
    api.glDisable = Counted_glDisable;
    api.glBindBuffer = Counted_glBindBuffer;
    api.glBindBufferBase = Counted_glBindBufferBase;
    api.glBindFramebuffer = Counted_glBindFramebuffer;
    api.glBindTexture = Counted_glBindTexture;
    api.glActiveTexture = Counted_glActiveTexture;
    api.glUseProgram = Counted_glUseProgram;
    api.glBindVertexArray = Counted_glBindVertexArray;
    api.glVertexAttribPointer = Counted_glVertexAttribPointer;
    api.glVertexAttribIPointer = Counted_glVertexAttribIPointer;
    api.glVertexAttrib4fv = Counted_glVertexAttrib4fv;
    api.glEnableVertexAttribArray = Counted_glEnableVertexAttribArray;
    api.glDisableVertexAttribArray = Counted_glDisableVertexAttribArray;
    api.glDrawArrays = Counted_glDrawArrays;
    api.glDrawElements = Counted_glDrawElements;
    api.glDrawElementsIndirect = Counted_glDrawElementsIndirect;
    api.glDrawBuffer = Counted_glDrawBuffer;
    api.glDrawBuffers = Counted_glDrawBuffers;
    api.glClear = Counted_glClear;
    api.glClearColor = Counted_glClearColor;
    api.glColorMask = Counted_glColorMask;
    api.glBlitFramebuffer = Counted_glBlitFramebuffer;
    api.glCullFace = Counted_glCullFace;
    api.glStencilFuncSeparate = Counted_glStencilFuncSeparate;
    api.glStencilOpSeparate = Counted_glStencilOpSeparate;
    api.glStencilMask = Counted_glStencilMask;
    api.glBindSampler = Counted_glBindSampler;
    api.glTexParameteri = Counted_glTexParameteri;
    api.glTexStorage2D = Counted_glTexStorage2D;
    api.glGenerateMipmap = Counted_glGenerateMipmap;
    api.glDeleteTextures = Counted_glDeleteTextures;
    api.glDeleteBuffers = Counted_glDeleteBuffers;
    api.glDeleteFramebuffers = Counted_glDeleteFramebuffers;
    api.glReadBuffer = Counted_glReadBuffer;
    api.glPatchParameteri = Counted_glPatchParameteri;
    api.glBufferData = Counted_glBufferData;
    api.glDrawElementsInstancedBaseVertex = Counted_glDrawElementsInstancedBaseVertex;
    api.glDrawArraysInstanced = Counted_glDrawArraysInstanced;
    api.glDrawElementsInstanced = Counted_glDrawElementsInstanced;
    api.glDrawElementsBaseVertex = Counted_glDrawElementsBaseVertex;
    api.glUniform1i = Counted_glUniform1i;
    api.glUniform1fv = Counted_glUniform1fv;
    api.glUniform4fv = Counted_glUniform4fv;
    api.glUniformMatrix4fv = Counted_glUniformMatrix4fv;
    api.glMemoryBarrier = Counted_glMemoryBarrier;
    // Publishing this counter is the last step, after the table is fully redirected. The wrappers
    // dereference s_Active, so they only work once it is set.
    s_Active = this;
}

// The destructor undoes the constructor, entry by entry, so after it runs the table calls the same
// functions it did before construction. The recorded calls in m_Calls are released with the
// object, so a test has to query Count or Last while the counter is still alive.
GLCallCounter::~GLCallCounter()
{
    m_Api.glTexImage2D = m_Saved.glTexImage2D;
    m_Api.glTexSubImage2D = m_Saved.glTexSubImage2D;
    m_Api.glTexSubImage3D = m_Saved.glTexSubImage3D;
    m_Api.glTexImage3D = m_Saved.glTexImage3D;
    m_Api.glGenTextures = m_Saved.glGenTextures;
    m_Api.glBufferSubData = m_Saved.glBufferSubData;
    m_Api.glGenFramebuffers = m_Saved.glGenFramebuffers;
    m_Api.glViewport = m_Saved.glViewport;
    m_Api.glDepthFunc = m_Saved.glDepthFunc;
    m_Api.glDepthMask = m_Saved.glDepthMask;
    m_Api.glFrontFace = m_Saved.glFrontFace;
    m_Api.glBlendFuncSeparate = m_Saved.glBlendFuncSeparate;
    m_Api.glBlendEquationSeparate = m_Saved.glBlendEquationSeparate;
    m_Api.glPolygonOffset = m_Saved.glPolygonOffset;
    m_Api.glEnable = m_Saved.glEnable;
    m_Api.glDisable = m_Saved.glDisable;
    m_Api.glBindBuffer = m_Saved.glBindBuffer;
    m_Api.glBindBufferBase = m_Saved.glBindBufferBase;
    m_Api.glBindFramebuffer = m_Saved.glBindFramebuffer;
    m_Api.glBindTexture = m_Saved.glBindTexture;
    m_Api.glActiveTexture = m_Saved.glActiveTexture;
    m_Api.glUseProgram = m_Saved.glUseProgram;
    m_Api.glBindVertexArray = m_Saved.glBindVertexArray;
    m_Api.glVertexAttribPointer = m_Saved.glVertexAttribPointer;
    m_Api.glVertexAttribIPointer = m_Saved.glVertexAttribIPointer;
    m_Api.glVertexAttrib4fv = m_Saved.glVertexAttrib4fv;
    m_Api.glEnableVertexAttribArray = m_Saved.glEnableVertexAttribArray;
    m_Api.glDisableVertexAttribArray = m_Saved.glDisableVertexAttribArray;
    m_Api.glDrawArrays = m_Saved.glDrawArrays;
    m_Api.glDrawElements = m_Saved.glDrawElements;
    m_Api.glDrawElementsIndirect = m_Saved.glDrawElementsIndirect;
    m_Api.glDrawBuffer = m_Saved.glDrawBuffer;
    m_Api.glDrawBuffers = m_Saved.glDrawBuffers;
    m_Api.glClear = m_Saved.glClear;
    m_Api.glClearColor = m_Saved.glClearColor;
    m_Api.glColorMask = m_Saved.glColorMask;
    m_Api.glBlitFramebuffer = m_Saved.glBlitFramebuffer;
    m_Api.glCullFace = m_Saved.glCullFace;
    m_Api.glStencilFuncSeparate = m_Saved.glStencilFuncSeparate;
    m_Api.glStencilOpSeparate = m_Saved.glStencilOpSeparate;
    m_Api.glStencilMask = m_Saved.glStencilMask;
    m_Api.glBindSampler = m_Saved.glBindSampler;
    m_Api.glTexParameteri = m_Saved.glTexParameteri;
    m_Api.glTexStorage2D = m_Saved.glTexStorage2D;
    m_Api.glGenerateMipmap = m_Saved.glGenerateMipmap;
    m_Api.glDeleteTextures = m_Saved.glDeleteTextures;
    m_Api.glDeleteBuffers = m_Saved.glDeleteBuffers;
    m_Api.glDeleteFramebuffers = m_Saved.glDeleteFramebuffers;
    m_Api.glReadBuffer = m_Saved.glReadBuffer;
    m_Api.glPatchParameteri = m_Saved.glPatchParameteri;
    m_Api.glBufferData = m_Saved.glBufferData;
    m_Api.glDrawElementsInstancedBaseVertex = m_Saved.glDrawElementsInstancedBaseVertex;
    m_Api.glDrawArraysInstanced = m_Saved.glDrawArraysInstanced;
    m_Api.glDrawElementsInstanced = m_Saved.glDrawElementsInstanced;
    m_Api.glDrawElementsBaseVertex = m_Saved.glDrawElementsBaseVertex;
    m_Api.glUniform1i = m_Saved.glUniform1i;
    m_Api.glUniform1fv = m_Saved.glUniform1fv;
    m_Api.glUniform4fv = m_Saved.glUniform4fv;
    m_Api.glUniformMatrix4fv = m_Saved.glUniformMatrix4fv;
    m_Api.glMemoryBarrier = m_Saved.glMemoryBarrier;
    // Clearing this after the restores means any wrapper still reached through another copy of the
    // table would dereference null. So no counted call may run once the destructor has started.
    s_Active = nullptr;
}

// Counts matching records with a linear scan over m_Calls using exact, case-sensitive name
// equality. A name that was never recorded, or an empty list, gives 0. For example, after glClear,
// glEnable and glClear, Count("glClear") returns 2.
int GLCallCounter::Count(const std::string& name) const
{
    int count = 0;
    for (const CallRecord& call : m_Calls)
        count += call.name == name ? 1 : 0;
    return count;
}

// Scans from the newest record backwards and returns a copy of the first match's arguments, so it
// always reflects the most recent call with that name. Every wrapper records at least one
// argument, so an empty result can only mean no call with that name was recorded. For example,
// after glViewport(0,0,640,480) and then glViewport(0,0,320,240), it returns {0,0,320,240}.
std::vector<unsigned long long> GLCallCounter::Last(const std::string& name) const
{
    for (auto it = m_Calls.rbegin(); it != m_Calls.rend(); ++it)
        if (it->name == name)
            return it->arguments;
    return {};
}
} // namespace gltest
