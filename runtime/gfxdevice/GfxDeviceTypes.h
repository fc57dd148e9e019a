#pragma once
// The enumerations, ids and plain records that cross the graphics device interface. Every
// value here is stored and compared as the number it is given, so records written by one
// device kind read the same in another (the render-thread client copies them verbatim).

#include <cstddef>
#include <cstdint>

// ---- Back ends and threading -------------------------------------------------------

// A back end. Only Null, the OpenGL family and Metal can be created here; the other values
// exist so that build settings can name them.
enum GfxDeviceRenderer : std::int32_t
{
    kGfxRendererD3D11 = 2,
    kGfxRendererNull = 4,
    kGfxRendererOpenGLES20 = 8,
    kGfxRendererOpenGLES3x = 11,
    kGfxRendererPS4 = 13,
    kGfxRendererMetal = 16,
    kGfxRendererOpenGLCore = 17,
    kGfxRendererD3D12 = 18,
    kGfxRendererVulkan = 21,
    kGfxRendererCount = 24,
};

// How device calls travel from the main thread to the back end.
enum GfxThreadingMode : std::int32_t
{
    kGfxThreadingModeDirect = 0,             // the main thread calls the back end itself
    kGfxThreadingModeNonThreadedClient = 1,  // a client passes each call on, same thread
    kGfxThreadingModeThreaded = 2,           // a client records, the render thread replays
    kGfxThreadingModeLegacyJobs = 3,         // render thread plus jobs recording in pooled clients
    kGfxThreadingModeNativeJobs = 4,         // the back end records in jobs itself
    kGfxThreadingModeJobsFromSettings = 5,   // command line only: jobs, kind from the settings
    kGfxThreadingModeNotForced = 6,          // command line only: nothing forced
};

// Bit 0: a client attached to the worker of the calling thread's device instead of a new
// back end (the render thread's client pool).
typedef std::uint32_t GfxCreateDeviceFlags;
inline constexpr GfxCreateDeviceFlags kGfxCreateDeviceAttachToWorker = 1;

enum PresentMode : std::int32_t
{
    kPresentBeforeUpdate = 0,
    kPresentAfterDraw = 1,
};

// ---- Ids and handles ---------------------------------------------------------------

// Device handle of a texture; 0 means none. Handed out by GfxDevice::CreateTextureID, never
// reused.
struct TextureID
{
    std::uint32_t m_ID = 0;

    constexpr TextureID() = default;
    constexpr explicit TextureID(std::uint32_t id) : m_ID(id) {}
    constexpr bool IsValid() const { return m_ID != 0; }
    constexpr bool operator==(const TextureID& o) const { return m_ID == o.m_ID; }
    constexpr bool operator!=(const TextureID& o) const { return m_ID != o.m_ID; }
    constexpr bool operator<(const TextureID& o) const { return m_ID < o.m_ID; }
};

// The tile size of a sparse texture as its device reports it; a device without sparse
// storage reports 1 x 1.
struct SparseTextureTileSize
{
    std::int32_t tileWidth = 1;
    std::int32_t tileHeight = 1;

    constexpr bool operator==(const SparseTextureTileSize& o) const
    {
        return tileWidth == o.tileWidth && tileHeight == o.tileHeight;
    }
};

// Device handle of a compute buffer; 0 means none.
struct ComputeBufferID
{
    std::uint32_t m_ID = 0;

    constexpr ComputeBufferID() = default;
    constexpr explicit ComputeBufferID(std::uint32_t id) : m_ID(id) {}
    constexpr bool IsValid() const { return m_ID != 0; }
    constexpr bool operator==(const ComputeBufferID& o) const { return m_ID == o.m_ID; }
    constexpr bool operator!=(const ComputeBufferID& o) const { return m_ID != o.m_ID; }
};

// A compute buffer's counter binding: where the program reads the buffer's hidden counter.
// Copied by value; 4-byte aligned.
struct ComputeBufferCounter
{
    std::int32_t bindPoint = -1;
    std::uint32_t offset = 0;
};
static_assert(sizeof(ComputeBufferCounter) == 8 && alignof(ComputeBufferCounter) == 4);

// One texture binding of a GPU program: texture and sampler slots, whether the slot is
// multisampled, and the texture bound to it.
struct GfxTextureParam
{
    std::int32_t textureIndex = -1;
    std::int32_t samplerIndex = -1;
    bool multisampled = false;
    TextureID texture;
};

// Identity of a constant buffer: the property-name id in the low 32 bits, the byte size in
// the high 32 bits.
struct CbKey
{
    static constexpr std::uint32_t kMaxCbSize = 65536;

    std::uint64_t m_Key = 0;

    constexpr CbKey() = default;
    constexpr CbKey(std::int32_t nameID, std::uint32_t size)
        : m_Key(static_cast<std::uint32_t>(nameID) | (static_cast<std::uint64_t>(size) << 32))
    {
    }
    constexpr std::int32_t GetNameID() const { return static_cast<std::int32_t>(m_Key & 0xFFFFFFFFu); }
    constexpr std::uint32_t GetSize() const { return static_cast<std::uint32_t>(m_Key >> 32); }
    constexpr bool operator==(const CbKey& o) const { return m_Key == o.m_Key; }
};

// ---- Geometry ----------------------------------------------------------------------

enum GfxPrimitiveType : std::int32_t
{
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveQuads = 2,
    kPrimitiveLines = 3,
    kPrimitiveLineStrip = 4,
    kPrimitivePoints = 5,
    kPrimitiveTypeCount = 6,
};

// Primitives drawn by `count` vertices or indices of the topology, as the frame statistics
// count them (quads: pairs of triangles, so the half count rounded down to even).
std::uint32_t GetPrimitiveCount(std::uint32_t count, GfxPrimitiveType topology);

enum ShaderChannel : std::int32_t
{
    kShaderChannelVertex = 0,
    kShaderChannelNormal = 1,
    kShaderChannelColor = 2,
    kShaderChannelTexCoord0 = 3,
    kShaderChannelTexCoord1 = 4,
    kShaderChannelTexCoord2 = 5,
    kShaderChannelTexCoord3 = 6,
    kShaderChannelTangent = 7,
    kShaderChannelCount = 8,
};

// Bit set over ShaderChannel; -1 (all bits) means every channel.
typedef std::uint32_t ShaderChannelMask;
inline constexpr ShaderChannelMask kShaderChannelMaskVertex = 1u << kShaderChannelVertex;
inline constexpr ShaderChannelMask kShaderChannelMaskNormal = 1u << kShaderChannelNormal;
inline constexpr ShaderChannelMask kShaderChannelMaskColor = 1u << kShaderChannelColor;
inline constexpr ShaderChannelMask kShaderChannelMaskTangent = 1u << kShaderChannelTangent;
inline constexpr ShaderChannelMask kShaderChannelMaskAll = 0xFFFFFFFFu;

// Options of the CPU vertex transforms of batching (the batching code gives them meaning).
typedef std::uint32_t GfxTransformVerticesFlags;

// ---- Buffers -----------------------------------------------------------------------

// Bit set of what a buffer is bound as.
typedef std::uint32_t GfxBufferTarget;
inline constexpr GfxBufferTarget kGfxBufferTargetVertex = 1;
inline constexpr GfxBufferTarget kGfxBufferTargetIndex = 2;
inline constexpr GfxBufferTarget kGfxBufferTargetStructured = 4;
inline constexpr GfxBufferTarget kGfxBufferTargetComputeMask = 0x7C;

// How a buffer's contents are updated.
enum GfxBufferMode : std::int32_t
{
    kGfxBufferModeImmutable = 0,
    kGfxBufferModeDynamic = 1,
    kGfxBufferModeStreamingRanges = 2,
};

// Hints passed with buffer data; the back ends of this player do not interpret them.
typedef std::uint32_t GfxUpdateBufferFlags;

struct GfxBufferDesc
{
    std::uint64_t size = 0;            // bytes
    GfxBufferTarget target = 0;
    GfxBufferMode mode = kGfxBufferModeImmutable;
    std::uint32_t internalUse = 0;     // non-zero: left out of the device's buffer totals
    std::uint32_t stride = 0;          // bytes; the index size for index buffers
    ComputeBufferID computeBufferID;   // 0 when none
};

class GfxBuffer;

struct VertexStreamSource
{
    GfxBuffer* buffer = nullptr;
    std::uint32_t stride = 0;
};

// One draw of a DrawBuffers call. An instance count of 0 draws one instance.
struct DrawBuffersRange
{
    GfxPrimitiveType topology = kPrimitiveTriangles;
    std::uint32_t firstIndexByte = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t baseVertex = 0;
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t instanceCount = 0;
    std::uint32_t baseInstance = 0;
};

enum GfxDefaultVertexBufferType : std::int32_t
{
    kGfxDefaultVertexBufferBlackWhite = 0, // colour-like channels: 00 00 FF 00, FF 00 00 00, all FF, zeros
    kGfxDefaultVertexBufferNormalTangent = 1, // a normal along -z and the tangent (1, 0, 0, -1)
    kGfxDefaultVertexBufferCount = 2,
};

// ---- Clearing and render targets ---------------------------------------------------

typedef std::uint32_t GfxClearFlags;
inline constexpr GfxClearFlags kGfxClearColor = 1;
inline constexpr GfxClearFlags kGfxClearDepth = 2;
inline constexpr GfxClearFlags kGfxClearStencil = 4;
inline constexpr GfxClearFlags kGfxClearDepthStencil = kGfxClearDepth | kGfxClearStencil;
inline constexpr GfxClearFlags kGfxClearAll = kGfxClearColor | kGfxClearDepthStencil;

inline constexpr int kMaxSupportedRenderTargets = 8;

// One byte in surfaces and setups; 1 clears, the other values keep or discard.
enum GfxRTLoadAction : std::int32_t
{
    kGfxRTLoadActionLoad = 0,
    kGfxRTLoadActionClear = 1,
    kGfxRTLoadActionDontCare = 2,
};

enum GfxRTStoreAction : std::int32_t
{
    kGfxRTStoreActionStore = 0,
    kGfxRTStoreActionResolve = 1,
    kGfxRTStoreActionStoreAndResolve = 2,
    kGfxRTStoreActionDontCare = 3,
};

// Creation flags of a render surface, kept in the surface.
typedef std::uint32_t SurfaceCreateFlags;
inline constexpr SurfaceCreateFlags kSurfaceCreateNeverBacked = 0x40;       // no backing: failed or a dummy
inline constexpr SurfaceCreateFlags kSurfaceCreateDynamicScale = 0x100;     // follows the dynamic-resolution scale
inline constexpr SurfaceCreateFlags kSurfaceCreateNoDepthScale = 0x1000;    // a depth surface that does not scale
inline constexpr SurfaceCreateFlags kSurfaceCreateMemoryless = 0x2000;      // contents need not be kept
inline constexpr SurfaceCreateFlags kSurfaceCreateNoAutoResolve = 0x4000;   // a multisampled surface kept unresolved
inline constexpr SurfaceCreateFlags kSurfaceCreateFlippedLikeBackBuffer = 0x8000;

// Flag of GfxRenderTargetSetup: the depth surface is bound read-only.
inline constexpr std::uint32_t kGfxRenderTargetReadOnlyDepth = 0x40;

enum TextureDimension : std::int32_t
{
    kTexDimUnknown = -1,
    kTexDimNone = 0,
    kTexDimAny = 1,
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCube = 4,
    kTexDim2DArray = 5,
    kTexDimCubeArray = 6,
};

// Render-texture formats (28); 0 is the default colour format.
enum RenderTextureFormat : std::int32_t
{
    kRTFormatARGB32 = 0,
    kRTFormatDepth = 1,
    kRTFormatARGBHalf = 2,
    kRTFormatShadowMap = 3,
    kRTFormatCount = 28,
};

enum DepthBufferFormat : std::int32_t
{
    kDepthFormatNone = 0,
    kDepthFormatMin16bits_NoStencil = 1,
    kDepthFormatMin24bits_Stencil = 2,
    kDepthFormatCount = 3,
};

// ---- State --------------------------------------------------------------------------

enum CullMode : std::int32_t
{
    kCullUnknown = -1,
    kCullOff = 0,
    kCullFront = 1,
    kCullBack = 2,
};

typedef std::int32_t GraphicsTier;

// Program stages of a pass; the immediate-mode drawer asks for the vertex stage.
enum ShaderType : std::int32_t
{
    kShaderNone = 0,
    kShaderVertex = 1,
    kShaderFragment = 2,
    kShaderHull = 3,
    kShaderDomain = 4,
    kShaderGeometry = 5,
    kShaderTypeCount = 6,
};

// ---- Stereo -------------------------------------------------------------------------

enum StereoscopicEye : std::int32_t
{
    kStereoscopicEyeLeft = 0,
    kStereoscopicEyeRight = 1,
};

enum MonoOrStereoscopicEye : std::int32_t
{
    kMonoOrStereoscopicEyeLeft = 0,
    kMonoOrStereoscopicEyeRight = 1,
    kMonoOrStereoscopicEyeMono = 2,
};

// Bit 0 left, bit 1 right.
enum TargetEyeMask : std::int32_t
{
    kTargetEyeMaskNone = 0,
    kTargetEyeMaskLeft = 1,
    kTargetEyeMaskRight = 2,
    kTargetEyeMaskBoth = 3,
};

enum SinglePassStereo : std::int32_t
{
    kSinglePassStereoNone = 0,
    kSinglePassStereoSideBySide = 1,
    kSinglePassStereoInstancing = 2,
    kSinglePassStereoMultiview = 3,
};

// ---- Types of neighbouring subsystems that only pass through the interface -----------

enum GraphicsFormat : std::int32_t;
enum TextureUploadFlags : std::int32_t;
enum TextureUsageMode : std::int32_t;
enum SurfaceUsage : std::int32_t;
enum FastMemoryFlags : std::int32_t;
enum ComputeQueueType : std::int32_t;
enum SynchronisationStage : std::int32_t;
enum ShaderGpuProgramType : std::int32_t;
enum BuiltinShaderMatrixParam : std::int32_t;
enum BuiltinShaderVectorParam : std::int32_t;

// The displays a device can draw to (SetDisplayTarget, ActivateDisplay): display 0 is the
// main one, drawn by the player window.
inline constexpr int kMaxDisplayDevices = 8;
