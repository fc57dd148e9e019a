#pragma once
// The OpenGL device's only door to OpenGL: the entry-point slots, the translation tables and
// a cache of the bindings and switches the device sets most often. A wrapped call that would
// change nothing is skipped, so the draw path may ask for the same program, buffer or
// texture again and again at no cost. The cache is trusted only after Invalidate has forced
// every cached piece of state to a known value for the current context; until then every
// wrapped call reaches GL. One thread at a time uses the record: the one that owns the
// current context. Nothing here locks.
//
// Every GL call that touches cached state must go through this record; code that calls a
// slot directly (target detection) restores what it changed. Slots are never checked for
// null: the capability record says which features, and so which slots, may be used.

#include "runtime/gfxdevice/GfxDeviceStates.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/ApiGLESSlots.h"
#include "runtime/gfxdevice/opengles/GfxDeviceLevelGL.h"
#include "runtime/graphics/GraphicsFormat.h"
#include "runtime/math/ColorRGBAf.h"

#include <cstdint>
#include <string>
#include <vector>

class TranslateGLES;
class DebugGLES;
class GfxContextGLES;

namespace gl
{
// An opaque value naming a GL context; kNoContext is none.
typedef std::uint64_t ContextHandle;
inline constexpr ContextHandle kNoContext = 0xDEADDEADDEADDEADull;

enum ObjectType : std::int32_t
{
    kBuffer = 0,
    kShader = 1,
    kProgram = 2,
    kVertexArray = 3,
    kQuery = 4,
    kTransformFeedback = 5,
    kSampler = 6,
    kTexture = 7,
    kRenderbuffer = 8,
    kFramebuffer = 9,
    kObjectTypeCount = 10,
};

// The name of an object that belongs to one context (framebuffers, vertex arrays, queries).
template <int Type> struct Handle
{
    GLuint name = 0;
    ContextHandle context = static_cast<ContextHandle>(-1);

    Handle() = default;
    Handle(GLuint n, ContextHandle c) : name(n), context(c) {}
    bool operator==(const Handle& o) const { return name == o.name && context == o.context; }
    bool operator!=(const Handle& o) const { return !(*this == o); }
};
typedef Handle<kFramebuffer> FramebufferHandle;
typedef Handle<kVertexArray> VertexArrayHandle;
typedef Handle<kQuery> QueryHandle;

enum EnabledCap : std::int32_t
{
    kBlend = 0,
    kCullFace,
    kDebugOutput,
    kDebugOutputSynchronous,
    kDepthTest,
    kDither,
    kFramebufferSRGB,
    kLineSmooth,
    kMultisample,
    kPolygonOffsetFill,
    kPolygonOffsetLine,
    kRasterizerDiscard,
    kSampleAlphaToCoverage,
    kScissorTest,
    kStencilTest,
    kTextureCubeMapSeamless,
    kProgramPointSize,
    kDepthClamp,
    kEnabledCapCount,
};

enum BufferTarget : std::int32_t
{
    kElementArrayBuffer = 0,
    kArrayBuffer = 1,
    kCopyWriteBuffer = 2,
    kCopyReadBuffer = 3,
    kDispatchIndirectBuffer = 4,
    kDrawIndirectBuffer = 5,
    kUniformBuffer = 6,
    kTransformFeedbackBuffer = 7,
    kShaderStorageBuffer = 8,
    kAtomicCounterBuffer = 9,
    kBufferTargetCount = 10,
    kBufferTargetSingleCount = 6, // targets with one cache slot
};

enum FramebufferTarget : std::int32_t
{
    kDrawFramebuffer = 0,
    kReadFramebuffer = 1,
    kFramebufferTargetCount = 2,
};

enum DriverQuery : std::int32_t
{
    kDriverQueryVendor = 0,
    kDriverQueryRenderer = 1,
    kDriverQueryVersion = 2,
};

enum ShaderStage : std::int32_t
{
    kVertexShaderStage = 0,
    kControlShaderStage,
    kEvalShaderStage,
    kGeometryShaderStage,
    kFragmentShaderStage,
    kComputeShaderStage,
    kShaderStageCount,
};

enum SubmitMode : std::int32_t
{
    kSubmitFlush = 0,
    kSubmitFinish = 1,
};

// Which colour buffer a blit reads: none, left alone, the back buffer, or attachment 0 to 7.
enum FramebufferRead : std::int32_t
{
    kFramebufferReadNone = 0,
    kFramebufferReadDefault = 1,
    kFramebufferReadBack = 2,
    kFramebufferReadColor0 = 3,
};

// What a blit copies.
enum FramebufferType : std::int32_t
{
    kFramebufferTypeColor = 0,
    kFramebufferTypeDepth = 1,
    kFramebufferTypeStencil = 2,
    kFramebufferTypeColorDepth = 3,
};

struct FramebufferInfo
{
    GLint redBits = 0, greenBits = 0, blueBits = 0, alphaBits = 0;
    GLint depthBits = 0, stencilBits = 0;
    GLint sampleBuffers = 0, samples = 0;
    GLint coverageBuffers = 0, coverageSamples = 0;
};

// Sampling of a texture or sampler object: filter 0 point, 1 bilinear, 2 trilinear; wrap 0
// repeat, 1 clamp, 2 mirror, 3 mirror once; compare selector 0 compares against the
// reference, 1 turns comparison off, others leave it.
enum TextureFilter : std::int32_t
{
    kTexFilterNearest = 0,
    kTexFilterBilinear = 1,
    kTexFilterTrilinear = 2,
};
enum TextureWrap : std::int32_t
{
    kTexWrapRepeat = 0,
    kTexWrapClamp = 1,
    kTexWrapMirror = 2,
    kTexWrapMirrorOnce = 3,
};
struct SamplingParams
{
    TextureFilter filter = kTexFilterBilinear;
    TextureWrap wrapU = kTexWrapRepeat, wrapV = kTexWrapRepeat, wrapW = kTexWrapRepeat;
    int anisoLevel = 0;
    float mipBias = 0.0f;
    int compareSelector = 2;
    bool hasMipMaps = false;
};

// The context current on the calling thread, kNoContext when none.
ContextHandle GetCurrentContext();
GLenum GetShaderStage(ShaderStage stage);
GLenum GetTopology(GfxPrimitiveType type); // 0 for quads (no GL primitive)
GLenum GetBlendFactor(int blendMode);
GLenum GetBlendEquation(int blendOp);
GLenum GetCompareFunction(int function);
GLenum GetStencilOperation(int operation);
GLenum GetFilterMag(TextureFilter filter);
GLenum GetFilterMin(TextureFilter filter, bool hasMipMaps);
GLenum GetFramebufferRead(FramebufferRead read);
GLbitfield GetFramebufferType(FramebufferType type);
} // namespace gl

// Engine value counts the tables are sized by; a value at or above them comes from bad data.
inline constexpr int kBlendModeCount = 11;
inline constexpr int kBlendOpCount = 36;
inline constexpr int kCompareFunctionCount = 9;
inline constexpr int kStencilOpCount = 8;

class ApiGLES
{
public:
    static constexpr GLuint kInvalidValue = 0xFFFFFFFFu;
    static constexpr int kMaxVertexAttributes = 15;
    static constexpr int kMaxTextureUnits = 32;
    static constexpr int kMaxUniformBufferBindings = 64;
    static constexpr int kMaxTransformFeedbackBufferBindings = 4;
    static constexpr int kMaxShaderStorageBufferBindings = 24;
    static constexpr int kMaxAtomicCounterBufferBindings = 8;

    // ---- Entry points ----
#define PLX_DECLARE_SLOT(type, name) type name = nullptr;
    PLX_GLES_CORE_SLOTS(PLX_DECLARE_SLOT)
    PLX_GLES_FALLBACK_SLOTS(PLX_DECLARE_SLOT)
#undef PLX_DECLARE_SLOT

    ApiGLES();
    ~ApiGLES();
    ApiGLES(const ApiGLES&) = delete;
    ApiGLES& operator=(const ApiGLES&) = delete;

    // Once per device, with its first context current: loads the slots of the level, probes
    // the capabilities (which may lower level), builds the tables and the format-support
    // arrays of the capability record. The record written is GetGraphicsCaps().
    void Init(const GfxContextGLES& context, GfxDeviceLevelGL& level);
    // Fills the slots; a context of the level must be current and the record's level set.
    void Load(GfxDeviceLevelGL level);
    // Forgets and resets every cached piece of state for the current context.
    void Invalidate(const GfxContextGLES& context);
    bool ActivateContext(gl::ContextHandle context);
    gl::ContextHandle GetContext() const
    {
        return m_Context;
    }
    const GraphicsCaps* InitDebug() const
    {
        return m_Caps;
    }
    const GraphicsCaps& GetCaps() const
    {
        return *m_Caps;
    }
    bool IsCacheValid() const
    {
        return m_CacheValid;
    }
    GfxDeviceLevelGL GetLevel() const;

    // ---- Extensions and driver strings ----
    bool QueryExtension(const char* name) const;
    core::string GetExtensionString() const;
    const char* GetDriverString(gl::DriverQuery query) const;

    // ---- Switches ----
    void Enable(gl::EnabledCap cap);
    void Disable(gl::EnabledCap cap);
    bool IsEnabled(gl::EnabledCap cap) const
    {
        return (m_EnabledCaps & (1u << cap)) != 0;
    }
    GLint Get(GLenum name) const;

    // ---- Shaders, programs, draws and fixed state ----
    GLuint CreateShader(gl::ShaderStage stage, const char* source);
    bool CheckShader(GLuint& shader, bool unused, int instanceID);
    void DeleteShader(GLuint& shader);
    GLuint CreateProgram();
    GLuint CreateGraphicsProgram(GLuint s0, GLuint s1, GLuint s2, GLuint s3, GLuint s4);
    GLuint CreateComputeProgram(GLuint shader);
    void LinkProgram(GLuint program);
    bool CheckProgram(GLuint& program);
    void DeleteProgram(GLuint& program);
    void DetachShaders(GLuint program, GLuint s0, GLuint s1, GLuint s2, GLuint s3, GLuint s4);
    void BindProgram(GLuint program, bool usesPatches);
    GLuint GetCurrentProgram() const
    {
        return m_CurrentProgram;
    }
    bool ProgramUsesPatches() const
    {
        return m_ProgramUsesPatches != 0;
    }
    void DrawArrays(GfxPrimitiveType type, GLint first, GLsizei count, GLsizei instances);
    void DrawElements(GfxPrimitiveType type, const void* indices, GLsizei count, GLint baseVertex, GLsizei instances,
                      int indexSize);
    void DrawArraysIndirect(GfxPrimitiveType type, GLuint buffer, GLuint offset);
    // indexSize is the index buffer's stride: 4 reads 32-bit indices, anything else 16-bit.
    void DrawElementsIndirect(GfxPrimitiveType type, GLuint buffer, GLuint offset, int indexSize);
    void Dispatch(GLuint x, GLuint y, GLuint z);
    void DispatchIndirect(GLuint buffer, GLuint offset);
    void BindStencilState(const GfxStencilState* state, int ref);
    void SetCullMode(CullMode mode);
    CullMode GetCullMode() const
    {
        return m_CullMode;
    }
    void EnableClipPlanes(std::uint32_t mask);
    bool AreClipPlanesEnabled(std::uint32_t mask) const
    {
        return m_CacheValid && m_EnabledClipPlanes == mask;
    }
    void SetPatchVertices(int count);
    void Submit(gl::SubmitMode mode);
    void DebugLabel(gl::ObjectType type, GLuint name, const char* label) const;
    void GetDebugLabel(gl::ObjectType type, GLuint name, int bufSize, int* length, char* label) const;

    // ---- Buffers and vertex arrays ----
    // The common binds test the cache inline: a repeated request costs a compare.
    void BindElementArrayBuffer(GLuint buffer)
    {
        if (!(m_CacheValid && m_BufferBinding[gl::kElementArrayBuffer] == buffer))
            BindBufferSlot(gl::kElementArrayBuffer, buffer);
    }
    void BindArrayBuffer(GLuint buffer)
    {
        if (!(m_CacheValid && m_BufferBinding[gl::kArrayBuffer] == buffer))
            BindBufferSlot(gl::kArrayBuffer, buffer);
    }
    void BindReadBuffer(GLuint buffer);
    void BindDrawIndirectBuffer(GLuint buffer);
    void BindDispatchIndirectBuffer(GLuint buffer);
    GLenum BindMemoryBuffer(GLuint buffer, gl::BufferTarget target);
    void UnbindMemoryBuffer(gl::BufferTarget target);
    void BindUniformBuffer(GLuint index, GLuint buffer);
    void BindTransformFeedbackBuffer(GLuint index, GLuint buffer);
    void BindShaderStorageBuffer(GLuint index, GLuint buffer);
    void BindAtomicCounterBuffer(GLuint index, GLuint buffer);
    GLuint CreateBuffer(gl::BufferTarget target, GLsizeiptr size, const void* data, GLenum usage);
    GLuint RecreateBuffer(GLuint buffer, gl::BufferTarget target, GLsizeiptr size, const void* data, GLenum usage);
    void UploadBufferSubData(GLuint buffer, gl::BufferTarget target, GLintptr offset, GLsizeiptr size,
                             const void* data);
    void* MapBuffer(GLuint buffer, gl::BufferTarget target, GLintptr offset, GLsizeiptr size, GLbitfield access);
    void UnmapBuffer(GLuint buffer, gl::BufferTarget target);
    void FlushBuffer(GLuint buffer, gl::BufferTarget target, GLintptr offset, GLsizeiptr size);
    void CopyBufferSubData(GLuint src, GLuint dst, GLintptr srcOffset, GLintptr dstOffset, GLsizeiptr size);
    void ClearBufferSubData(GLuint buffer, gl::BufferTarget target, GLintptr offset, GLsizeiptr size);
    void DeleteBuffer(GLuint& buffer);
    GLuint GetBufferBinding(gl::BufferTarget target) const;
    gl::VertexArrayHandle CreateVertexArray();
    void DeleteVertexArray(gl::VertexArrayHandle& array);
    bool IsVertexArray(gl::VertexArrayHandle array);
    void BindVertexArray(gl::VertexArrayHandle array);
    // False (error logged, nothing set) for a vertex format outside the table.
    bool SetVertexArrayAttrib(GLuint index, GLuint buffer, int format, std::uint8_t dimension, GLuint stride,
                              const void* pointer);
    void EnableVertexArrayAttrib(GLuint index);
    void DisableVertexArrayAttrib(GLuint index);
    // The attributes enabled through this record; all ones while the cache is not valid
    // (any of them may be enabled then).
    std::uint32_t GetEnabledVertexAttribs() const
    {
        return m_CacheValid ? m_EnabledVertexAttribs : 0xFFFFFFFFu;
    }
    // Changes whenever the vertex attributes or the vertex array may have changed, so that a
    // caller who set them can tell they are still as it left them.
    std::uint32_t GetVertexStateGeneration() const
    {
        return m_VertexStateGeneration;
    }

    // ---- Framebuffers, renderbuffers, blits and clears ----
    gl::FramebufferHandle CreateFramebuffer();
    void BindFramebuffer(gl::FramebufferTarget target, gl::FramebufferHandle fb);
    gl::FramebufferHandle GetFramebufferBinding(gl::FramebufferTarget target) const
    {
        return m_FramebufferBinding[target];
    }
    void DeleteFramebuffer(gl::FramebufferHandle& fb, gl::FramebufferHandle replacement);
    void BindFramebufferDrawBuffers(gl::FramebufferHandle fb, int count, const GLenum* buffers);
    void BlitFramebuffer(gl::FramebufferHandle src, gl::FramebufferRead read, gl::FramebufferHandle dst,
                         gl::FramebufferHandle intermediate, int srcX, int srcY, int srcWidth, int srcHeight, int dstX,
                         int dstY, int dstWidth, int dstHeight, gl::FramebufferType type);
    void BlitFramebuffer(gl::FramebufferHandle src, gl::FramebufferRead read, gl::FramebufferHandle dst, int width,
                         int height, gl::FramebufferType type);
    gl::FramebufferInfo GetFramebufferInfo() const;
    // 0 (error logged) for a format outside the table or a size above the probed limit.
    GLuint CreateRenderbuffer(int samples, GraphicsFormat format, int width, int height);
    void DeleteRenderbuffer(GLuint& rb);
    void Clear(GLbitfield mask, const ColorRGBAf& color, bool alphaOnly, float depth, int stencil);

    // ---- Textures and samplers ----
    void ActiveTextureUnit(GLuint unit);
    GLuint GetActiveTextureUnit() const
    {
        return m_ActiveTextureUnit;
    }
    void BindTexture(GLuint unit, GLuint texture, GLenum target)
    {
        if (m_CacheValid && unit == m_ActiveTextureUnit && unit < kMaxTextureUnits && m_TextureName[unit] == texture)
            return;
        BindTextureOnUnit(unit, texture, target);
    }
    void BindTexture(GLuint texture, GLenum target);
    GLuint GetTextureBinding(GLuint unit) const
    {
        return unit < kMaxTextureUnits ? m_TextureName[unit] : 0;
    }
    GLuint GenTexture();
    // 0 (error logged, nothing made) for a format outside the table or a size or mip count
    // above the probed limits.
    GLuint CreateTexture(GLenum target, GraphicsFormat format, int mipCount, int samples, int width, int height,
                         int depth);
    // The number of levels allocated; 0 (error logged, nothing allocated) for a refused request.
    int CreateTexture(GLuint texture, GLenum target, GraphicsFormat format, int mipCount, int samples, int width,
                      int height, int depth);
    void DeleteTexture(GLuint& texture);
    void TextureImage(GLuint texture, GLenum target, int layer, GraphicsFormat format, int level, int width, int height,
                      int depth, int imageSize, const void* data);
    void TextureSubImage(GLuint texture, GLenum target, GraphicsFormat format, int level, int x, int y, int z,
                         int width, int height, int depth, int imageSize, const void* data);
    void CopyTextureImage(GLuint src, GLenum srcTarget, GraphicsFormat srcFormat, int srcElement, int srcMip, int srcX,
                          int srcY, int srcZ, GLuint dst, GLenum dstTarget, GraphicsFormat dstFormat, int dstElement,
                          int dstMip, int dstX, int dstY, int dstZ, int elementCount, int mipCount, int width,
                          int height, int depth);
    void GenerateMipmap(GLuint texture, GLenum target);
    void TextureSampler(GLuint texture, GLenum target, const gl::SamplingParams& params, TextureColorSpace space);
    void TextureSwizzle(GLuint texture, GLenum target, FormatSwizzle r, FormatSwizzle g, FormatSwizzle b,
                        FormatSwizzle a);
    GLuint CreateSampler(gl::TextureFilter filter, gl::TextureWrap u, gl::TextureWrap v, gl::TextureWrap w,
                         int anisoLevel);
    void DeleteSampler(GLuint& sampler);
    void BindSampler(int unit, GLuint sampler);
    void CreateBufferTexture(GLuint texture, GraphicsFormat format, GLuint buffer);
    bool CreateSparseTexture(GLuint texture, GLenum target, GraphicsFormat format, int mipCount, int width, int height,
                             int depth, int& tileWidth, int& tileHeight, int& sparseLevels);
    void CommitSparseTexturePages(GLuint texture, GLenum target, int level, int x, int y, int z, int width, int height,
                                  int depth, bool commit);
    // The target of an existing texture (one made outside the engine); 0 when none is found.
    GLenum GetTextureTarget(TextureDimension dimension, GLuint texture);

    TranslateGLES* translate = nullptr;
    DebugGLES* debug = nullptr;

private:
    friend class ApiGLESTestAccess;
    struct VertexArray
    {
        GLuint buffer = 0;
        std::uint16_t format = 0;
        std::uint16_t dimension = 0;
        GLuint stride = 0;
        const void* pointer = nullptr;
        bool operator==(const VertexArray& o) const
        {
            return buffer == o.buffer && format == o.format && dimension == o.dimension && stride == o.stride &&
                   pointer == o.pointer;
        }
    };
    typedef GLenum (ApiGLES::*TextureTargetFunc)(TextureDimension dimension, GLuint texture);

    GLuint HandleName(GLuint name, gl::ContextHandle context) const
    {
        return name == 0 || context == m_Context ? name : kInvalidValue;
    }
    void BindBufferSlot(gl::BufferTarget slot, GLuint buffer);
    void BindTextureOnUnit(GLuint unit, GLuint texture, GLenum target);
    // The extension names of the current context, sorted or in the driver's order, read once
    // per context (every time for a context the platform layer does not know).
    const std::vector<std::string>& ExtensionNames(bool driverOrder) const;
    void BindIndexedBuffer(GLenum target, GLuint* cache, int cacheSize, GLuint index, GLuint buffer);
    gl::BufferTarget MemoryTarget(gl::BufferTarget target) const;
    void SetWorldMatrixDirty();
    bool CheckTextureRequest(GraphicsFormat format, int mipCount, int width, int height, int depth,
                             GLenum target) const;
    GLenum TargetBySelection(TextureDimension dimension, GLuint texture);
    GLenum TargetByDefault(TextureDimension dimension, GLuint texture);
    GLenum TargetByDirectQuery(TextureDimension dimension, GLuint texture);
    GLenum TargetByBinding(TextureDimension dimension, GLuint texture);
    GLenum TargetByFramebufferStatus(TextureDimension dimension, GLuint texture);

    GraphicsCaps* m_Caps;
    GLuint m_CurrentProgram = 0;
    std::int32_t m_ProgramUsesPatches = 0;
    gl::FramebufferHandle m_FramebufferBinding[gl::kFramebufferTargetCount];
    gl::FramebufferHandle m_TargetProbeFramebuffer{kInvalidValue, gl::kNoContext};
    GLuint m_BufferBinding[gl::kBufferTargetSingleCount] = {};
    GLuint m_UniformBufferBinding[kMaxUniformBufferBindings] = {};
    GLuint m_TransformFeedbackBufferBinding[kMaxTransformFeedbackBufferBindings] = {};
    GLuint m_ShaderStorageBufferBinding[kMaxShaderStorageBufferBindings] = {};
    GLuint m_AtomicCounterBufferBinding[kMaxAtomicCounterBufferBindings] = {};
    gl::VertexArrayHandle m_VertexArrayBinding;
    VertexArray m_VertexArrays[kMaxVertexAttributes];
    gl::VertexArrayHandle m_DefaultVertexArray;
    std::uint32_t m_EnabledVertexAttribs = 0;
    std::uint32_t m_VertexStateGeneration = 0;
    CullMode m_CullMode = kCullOff;
    std::int32_t m_PatchVertices = 0;
    const GfxStencilState* m_StencilState = nullptr;
    std::int32_t m_StencilRef = 0;
    std::uint32_t m_EnabledCaps = 0;
    bool m_Wireframe = false;
    std::uint32_t m_EnabledClipPlanes = 0;
    GLuint m_ActiveTextureUnit = 0;
    GLuint m_TextureName[kMaxTextureUnits] = {};
    GLenum m_TextureTarget[kMaxTextureUnits] = {};
    GLuint m_SamplerBinding[kMaxTextureUnits] = {};
    gl::ContextHandle m_Context = gl::kNoContext;
    std::uint64_t m_OwnerThread;
    bool m_CacheValid = false;
    TextureTargetFunc m_GetTextureTargetFunc[6];
    mutable std::vector<std::string> m_ExtensionNames;
    mutable std::vector<std::string> m_ExtensionOrder;
    mutable gl::ContextHandle m_ExtensionContext = gl::kNoContext;
};

// The device's record (null before a device initialises one).
extern ApiGLES* gGL;

namespace gles
{
// Address of a core entry point, null when the GL library lacks it.
void* GetProcAddress_core(const char* name);
// Address of an extension entry point, null when absent.
void* GetProcAddress(const char* name);
} // namespace gles
