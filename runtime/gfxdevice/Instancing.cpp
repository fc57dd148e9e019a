/*
 * Builds a per-pass instancing layout from shader parameters, fills per-instance constant buffers
 * and issues the instanced draws. BuildFrom resets the batcher, turns each array member of an
 * instancing constant buffer into a Constant through NewConstant, merges builtin pairs with
 * CombineBuiltin, records for each buffer the constant that ends last, and sorts a name-to-kind
 * table used by IsInstanceable. The two RenderInstances forms split instances into buffer-sized
 * chunks; for each chunk they call MapConstantBuffers, then Fill (inline or as a job), then
 * UnmapConstantBuffers, then DrawBuffers. gCaps and gMaxCBSize are shared by every batcher and set
 * by OnGraphicsCapsChanged. Reset reads them, so they must be current before BuildFrom runs.
 */
#include "runtime/gfxdevice/Instancing.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/jobs/JobFence.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/jobs/Jobs.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

// One set of node-queue callbacks shared by the whole process, created on first use and filled in
// by the code that owns the render node queue. The functions here check a callback for null before
// using it where the shown code tests it.
InstancingNodeQueueHooks& GetInstancingHooks()
{
    static InstancingNodeQueueHooks hooks;
    return hooks;
}

namespace Instancing
{
// Bit set of kCaps flags. It is 0 until OnGraphicsCapsChanged runs, and it stays 0 on devices
// without instancing.
std::uint32_t gCaps = 0;
// Byte limit for one instancing buffer when buffers are resized. It is capped at
// CbKey::kMaxCbSize, and 0 means the device reported no usable size.
std::uint32_t gMaxCBSize = 0;
// Index i of this table is the builtin id that NewConstant assigns to a constant of that name.
// BuiltinNameIDs keeps the same order.
const char* const s_BuiltinPropNames[kBuiltinCount] = {"plenx_LODFadeArray", "plenx_SpriteFlipArray",
                                                        "plenx_SpriteRendererColorArray", "plenx_ObjectToWorldArray",
                                                        "plenx_WorldToObjectArray"};
// Element width in bytes, indexed by a constant's data type. NewConstant multiplies it by the
// element count when no stride is given; for example, width 4 with count 16 gives a 64-byte
// stride.
const std::uint8_t s_ConstDataTypeWidth[3] = {4, 2, 4};

// Recomputes both globals from scratch on every caps change. A device without instancing therefore
// leaves gCaps at 0, and a device without a usable buffer size keeps only kCapsSupported. The
// renderer switch then chooses how MapConstantBuffers sizes buffers: the GL renderers round the
// instance count up to 32, Metal and Vulkan use the exact byte size, and the D3D family and PS4
// round bytes up to 2048.
void OnGraphicsCapsChanged()
{
    gCaps = 0;
    gMaxCBSize = 0;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.hasInstancing)
        return;
    gCaps |= kCapsSupported;
    // A negative reported size is clamped to 0 before the min, so the early return below catches
    // it.
    gMaxCBSize = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(caps.maxConstantBufferSize, 0)),
                                         CbKey::kMaxCbSize);
    if (gMaxCBSize == 0)
        return;
    // When no device exists yet, only kCapsSupported and the size are set. Batchers built then
    // keep declared buffer sizes.
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    switch (device->GetRenderer())
    {
        case kGfxRendererOpenGLES3x:
        case kGfxRendererOpenGLCore:
            gCaps |= kCapsUseBufferSize | kCapsRoundTo32;
            break;
        case kGfxRendererMetal:
        case kGfxRendererVulkan:
            gCaps |= kCapsUseBufferSize | kCapsExactBufferSize;
            break;
        case kGfxRendererD3D11:
        case kGfxRendererD3D12:
        case kGfxRendererPS4:
            gCaps |= kCapsUseBufferSize;
            break;
        default:
            break;
    }
}

// The void* argument is ignored; it only gives these functions the shape of a register/unregister
// callback.
void RegisterCallback(void*) { GlobalCallbacks::Get().graphicsCapsChanged.Register(&OnGraphicsCapsChanged); }
void UnregisterCallback(void*) { GlobalCallbacks::Get().graphicsCapsChanged.Unregister(&OnGraphicsCapsChanged); }

std::uint16_t FloatToHalf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const int exponent = static_cast<int>((bits >> 23) & 0xFFu);
    const std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFF)
        return static_cast<std::uint16_t>(sign | (mantissa != 0 ? 0x7E00u : 0x7C00u));
    const int rebased = exponent - 127 + 15;
    if (rebased >= 31)
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (rebased <= 0)
    {
        // Below the smallest half subnormal (and float zeros and subnormals): signed zero.
        if (rebased < -10)
            return sign;
        // Half subnormal: the implicit bit is restored, then shifted right past the exponent.
        // Example: 2^-15 rebases to 0, and 0x800000 >> 14 = 0x200, which is 2^9 · 2^-24 = 2^-15.
        return static_cast<std::uint16_t>(sign | ((mantissa | 0x800000u) >> (14 - rebased)));
    }
    return static_cast<std::uint16_t>(sign | (rebased << 10) | (mantissa >> 13));
}

// Saturating float-to-int conversion. NaN gives 0, values at or beyond either limit clamp to
// INT32_MAX or INT32_MIN, and everything else truncates toward zero, so -3.7f gives -3. The
// comparisons come before the cast so that no out-of-range value reaches it.
std::int32_t FloatToInt(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}
} // namespace Instancing

namespace
{
using namespace Instancing;

// Resolved on each use: the name table is rebuilt when the runtime restarts.
struct BuiltinNameIDs
{
    // kBuiltinCount builtin name ids, followed by the base-instance id in the last slot.
    std::int32_t ids[kBuiltinCount + 1];
    BuiltinNameIDs()
    {
        for (int i = 0; i < kBuiltinCount; ++i)
            ids[i] = Quellform::FastPropertyName(s_BuiltinPropNames[i]).index;
        ids[kBuiltinCount] = Quellform::FastPropertyName("plenx_BaseInstanceID").index;
    }
    std::int32_t operator[](int i) const { return ids[i]; }
};
BuiltinNameIDs BuiltinIDs() { return BuiltinNameIDs(); }
// The id of the float that RenderInstances sets per draw to the draw's first slot in the mapped
// buffers.
std::int32_t BaseInstanceID() { return BuiltinIDs()[kBuiltinCount]; }

// Maps NewConstant's shape code to a sheet type. Shape 0 (one row, one column) is a float, 1 (one
// row, several columns) is a vector, and anything else is a matrix.
ShaderPropertySheet::PropertyType SheetTypeOfShape(int shape)
{
    return shape == 0 ? ShaderPropertySheet::kFloat
                      : (shape == 1 ? ShaderPropertySheet::kVector : ShaderPropertySheet::kMatrix);
}
// Floats in one element of a sheet property: 1, 4 or 16. Array sizes count elements, so the float
// total is this times the array size.
int FloatsOfSheetType(ShaderPropertySheet::PropertyType type)
{
    return type == ShaderPropertySheet::kFloat ? 1 : (type == ShaderPropertySheet::kVector ? 4 : 16);
}

// 32 floats covers the largest count any copy reads (FloatFuncs<32>), so a missing value can
// always point here.
const float kZeros[32] = {};

// Rounds v up to a multiple of m. For example, RoundUp(33, 32) = 64, and 0 stays 0.
std::uint32_t RoundUp(std::uint32_t v, std::uint32_t m) { return (v + m - 1) / m * m; }

// Warning for a constant whose data type and element count have no copy routine. FastPropertyName
// is rebuilt from the stored index only to print its name.
void LogUnsupported(std::int32_t name)
{
    Quellform::FastPropertyName n;
    n.index = name;
    WarningString(Format("Instancing: Ignore property '%s' because the data type is not supported. Values are undefined.",
                         n.GetName()).c_str());
}
// Warning for a constant that is known but cannot be filled here: a 32-element slot that is not
// the combined matrix builtin, or a builtin placed in a slot of the wrong type or size.
void LogUnhandled(std::int32_t name)
{
    Quellform::FastPropertyName n;
    n.index = name;
    WarningString(Format("Instancing: Unhandled property '%s'. Values are undefined.", n.GetName()).c_str());
}

// One copy loop per (data type, element count): the instance loop carries no type branch.
// The gathering copies read one source pointer per instance; the strided ones read sources
// srcStride floats apart (0: one value for every instance), the form of a script's arrays.
template <int N> inline void StoreFloats(std::uint8_t* dst, const float* src) { std::memcpy(dst, src, N * 4); }
// Goes through a local array and memcpy because the destination is a byte offset into a mapped
// buffer with no alignment guarantee.
template <int N> inline void StoreHalves(std::uint8_t* dst, const float* src)
{
    std::uint16_t h[N];
    for (int e = 0; e < N; ++e)
        h[e] = FloatToHalf(src[e]);
    std::memcpy(dst, h, sizeof(h));
}
// Same unaligned store as StoreHalves, using FloatToInt's saturating conversion per element.
template <int N> inline void StoreInts(std::uint8_t* dst, const float* src)
{
    std::int32_t v[N];
    for (int e = 0; e < N; ++e)
        v[e] = FloatToInt(src[e]);
    std::memcpy(dst, v, sizeof(v));
}

// dst advances by the buffer's stride in bytes per instance, while src[k] is a separate pointer
// per instance. This lets each instance's value live in a different sheet or scratch row.
template <int N, void (*Store)(std::uint8_t*, const float*)>
void Gather(std::uint8_t* dst, std::uint32_t stride, const float* const* src, std::uint32_t n)
{
    for (std::uint32_t k = 0; k < n; ++k, dst += stride)
        Store(dst, src[k]);
}
// src advances by srcStride floats per instance. A srcStride of 0 writes the same value into every
// instance's slot.
template <int N, void (*Store)(std::uint8_t*, const float*)>
void Strided(std::uint8_t* dst, std::uint32_t stride, const float* src, std::uint32_t srcStride, std::uint32_t n)
{
    // Packed floats on both sides: one block copy.
    if (Store == &StoreFloats<N> && stride == N * 4 && srcStride == N)
    {
        // The fast path applies only when the destination slots are back to back and each source
        // element is exactly N floats, so n elements form one contiguous run on both sides.
        std::memcpy(dst, src, static_cast<std::size_t>(n) * N * 4);
        return;
    }
    for (std::uint32_t k = 0; k < n; ++k, dst += stride, src += srcStride)
        Store(dst, src);
}
typedef void (*CopyFunc)(std::uint8_t*, std::uint32_t, const float* const*, std::uint32_t);
typedef void (*StridedCopyFunc)(std::uint8_t*, std::uint32_t, const float*, std::uint32_t, std::uint32_t);
// Both members are always set together by Funcs, so testing gather alone is enough.
struct CopyFuncs
{
    CopyFunc gather = nullptr;
    StridedCopyFunc strided = nullptr;
    explicit operator bool() const { return gather != nullptr; }
};
template <int N, void (*Store)(std::uint8_t*, const float*)> CopyFuncs Funcs()
{
    CopyFuncs f;
    f.gather = &Gather<N, Store>;
    f.strided = &Strided<N, Store>;
    return f;
}
template <int N> CopyFuncs FloatFuncs() { return Funcs<N, &StoreFloats<N>>(); }
template <int N> CopyFuncs HalfFuncs() { return Funcs<N, &StoreHalves<N>>(); }
template <int N> CopyFuncs IntFuncs() { return Funcs<N, &StoreInts<N>>(); }

// The copies for a constant; empty (with the warning) when its type and count are not handled.
CopyFuncs SelectCopy(const InstancingProps::Constant& c)
{
    // Accepts float and half counts of 1, 2, 3, 4, 6, 8, 12 and 16, and int counts of 1 to 4. A
    // float3x4 (count 12) takes FloatFuncs<12>, and 6 covers the combined sprite colour and flip.
    // Float 32 is accepted only for the combined matrix builtin. Any other 32-element slot gets
    // the unhandled warning; every other combination gets the unsupported warning. An empty result
    // makes the fill skip the constant.
    const int count = c.count;
    switch (c.GetDataType())
    {
        case kConstFloat:
            switch (count)
            {
                case 1: return FloatFuncs<1>();
                case 2: return FloatFuncs<2>();
                case 3: return FloatFuncs<3>();
                case 4: return FloatFuncs<4>();
                case 6: return FloatFuncs<6>();
                case 8: return FloatFuncs<8>();
                case 12: return FloatFuncs<12>();
                case 16: return FloatFuncs<16>();
                case 32:
                    if (c.GetBuiltin() == kBuiltinObjectWorldBoth)
                        return FloatFuncs<32>();
                    LogUnhandled(c.name);
                    return CopyFuncs();
                default: break;
            }
            break;
        case kConstHalf:
            switch (count)
            {
                case 1: return HalfFuncs<1>();
                case 2: return HalfFuncs<2>();
                case 3: return HalfFuncs<3>();
                case 4: return HalfFuncs<4>();
                case 6: return HalfFuncs<6>();
                case 8: return HalfFuncs<8>();
                case 12: return HalfFuncs<12>();
                case 16: return HalfFuncs<16>();
                case 32: LogUnhandled(c.name); return CopyFuncs();
                default: break;
            }
            break;
        case kConstInt:
            switch (count)
            {
                case 1: return IntFuncs<1>();
                case 2: return IntFuncs<2>();
                case 3: return IntFuncs<3>();
                case 4: return IntFuncs<4>();
                default: break;
            }
            break;
        default: break;
    }
    LogUnsupported(c.name);
    return CopyFuncs();
}

// Which built-in ids a (type, count) slot takes.
bool SlotTakesBuiltin(const InstancingProps::Constant& c)
{
    // A builtin is written only into a slot of exactly the shape its fill code produces. LOD fade
    // writes 1 float, flip 2, colour 4, colour plus flip 6, one matrix 16 and both matrices 32. A
    // mismatch would make the copy read past or short of the computed value. Constants that are
    // not builtins always pass.
    const int id = c.GetBuiltin();
    if (id == kBuiltinNone)
        return true;
    const int type = c.GetDataType();
    const bool floatOrHalf = type == kConstFloat || type == kConstHalf;
    switch (id)
    {
        case kBuiltinLODFade: return type == kConstFloat && c.count == 1;
        case kBuiltinSpriteFlip: return floatOrHalf && c.count == 2;
        case kBuiltinSpriteColor: return floatOrHalf && c.count == 4;
        case kBuiltinSpriteColorFlip: return floatOrHalf && c.count == 6;
        case kBuiltinObjectToWorld:
        case kBuiltinWorldToObject: return type == kConstFloat && c.count == 16;
        case kBuiltinObjectWorldBoth: return type == kConstFloat && c.count == 32;
        default: return false;
    }
}

// The material's value of the property, zeros when it has none; at least `count` floats.
const float* MaterialValue(const ShaderPropertySheet* material, std::int32_t name, ShaderPropertySheet::PropertyType type,
                           std::uint32_t count, float* scratch)
{
    // scratch must hold count floats; callers pass 32-float rows. Example: a vector property
    // stored once (4 floats) read for a count-6 slot copies 4 floats and zeros 2. A null material
    // or an absent property yields the shared zeros.
    if (material != nullptr)
    {
        Quellform::FastPropertyName n;
        n.index = name;
        const int index = material->FindPropertyIndex(n, type);
        if (index >= 0)
        {
            const float* value = static_cast<const float*>(material->GetValuePtr(index));
            const std::uint32_t available = static_cast<std::uint32_t>(FloatsOfSheetType(type) *
                                                                       material->GetArraySizeAt(index));
            if (available >= count)
                return value;
            std::memcpy(scratch, value, available * 4);
            std::memset(scratch + available, 0, (count - available) * 4);
            return scratch;
        }
    }
    return kZeros;
}
} // namespace

// Builds the sheet that the sheet form of RenderInstances reads. It copies the source properties,
// then stores the matrices as the ObjectToWorld builtin's matrix array. Reserving one extra
// property and the matrix bytes up front lets the final SetArrayProperty add its entry without
// growing the sheet again.
void PrepareSourceInstanceData(ShaderPropertySheet& target, const Matrix4x4f* matrices, std::size_t count,
                               const ShaderPropertySheet* source)
{
    const std::size_t matrixBytes = sizeof(Matrix4x4f) * count;
    if (source != nullptr)
    {
        target.ReservePropertyCount(static_cast<std::size_t>(source->GetPropertyCount()) + 1);
        target.ReserveValueBuffer(source->GetValueBufferSize() + matrixBytes);
        target.CopyFrom(*source);
    }
    else
    {
        target.ReservePropertyCount(1);
        target.ReserveValueBuffer(matrixBytes);
    }
    Quellform::FastPropertyName name;
    name.index = BuiltinIDs()[kBuiltinObjectToWorld];
    target.SetArrayProperty(name, ShaderPropertySheet::kMatrix, matrices, count);
}

// ---- Layout ---------------------------------------------------------------------------

const InstancingProps::Constant* InstancingProps::NewConstant(std::int32_t name, int bufferIndex, ShaderParamType type,
                                                              int rows, int columns, int stride, int offset, Object*)
{
    // Only float, half, int and uint parameters become constants. Other types return null, which
    // RegisterInstancingProperty ignores.
    std::uint8_t dataType;
    switch (type)
    {
        case kShaderParamFloat: dataType = kConstFloat; break;
        case kShaderParamHalf: dataType = kConstHalf; break;
        case kShaderParamInt:
        case kShaderParamUInt: dataType = kConstInt; break;
        default: return nullptr;
    }
    const int count = rows * columns;
    // The limits match the stored field widths: buffer and count fit 8 bits, offset and stride fit
    // 16 bits. Anything outside them is dropped by returning null.
    if (bufferIndex < 0 || bufferIndex > 255 || count < 1 || count > 255 || offset < 0 || offset > 0xFFFF ||
        stride < 0 || stride > 0xFFFF)
        return nullptr;
    // Shape codes: 0 for a scalar, 1 for a single row with several columns, 2 for several rows.
    // For example, float4 is 1 and float4x4 is 2 with count 16.
    const int shape = rows < 2 ? (columns == 1 ? 0 : 1) : 2;
    int builtin = kBuiltinNone;
    const BuiltinNameIDs ids = BuiltinIDs();
    for (int i = 0; i < kBuiltinCount; ++i)
        if (ids[i] == name)
            builtin = i;
    Constant c;
    c.name = name;
    c.buffer = static_cast<std::uint8_t>(bufferIndex);
    // Packs the builtin id into the low byte, the data type from bit 8 and the shape from bit 12.
    // Constants that are not builtins keep kBuiltinNone in the low byte.
    c.descriptor = static_cast<std::uint16_t>(builtin | (dataType << 8) | (shape << 12));
    c.count = static_cast<std::uint8_t>(count);
    c.offset = static_cast<std::uint16_t>(offset);
    // A stride of 0 comes from plain array values, whose elements are packed: a float4 array gets
    // 4 · 4 = 16 bytes. Struct members pass the struct size instead.
    const int fullStride = stride != 0 ? stride : s_ConstDataTypeWidth[dataType] * count;
    if (fullStride > 0xFFFF)
        return nullptr;
    c.stride = static_cast<std::uint16_t>(fullStride);

    std::size_t at = m_Constants.size();
    // A second constant at the same buffer and offset, such as the same member declared by another
    // stage's program, is rejected. The first registration stays in place.
    for (std::size_t i = 0; i < m_Constants.size(); ++i)
    {
        const Constant& e = m_Constants[i];
        if (e.buffer == c.buffer && e.offset == c.offset)
            return nullptr;
    }
    // The new constant goes before the first entry whose buffer and offset are both at least its
    // own, or at the end. The returned pointer is valid only until the next insertion.
    for (std::size_t i = 0; i < m_Constants.size(); ++i)
    {
        const Constant& e = m_Constants[i];
        if (e.buffer >= c.buffer && e.offset >= c.offset)
        {
            at = i;
            break;
        }
    }
    return &*m_Constants.insert(m_Constants.begin() + at, c);
}

// Finds the last non-absorbed constants carrying the two builtin ids. It merges them only when
// they share buffer, stride and data type, the second starts at the first's GetEnd, and the summed
// count fits 8 bits. Sprite colour (4) plus flip (2) gives 6, and the two matrices (16 + 16) give
// 32: the counts SelectCopy and SlotTakesBuiltin expect for the combined ids.
void InstancingProps::CombineBuiltin(int first, int second, int combined)
{
    int a = -1, b = -1;
    for (std::size_t i = 0; i < m_Constants.size(); ++i)
    {
        if (m_Constants[i].IsAbsorbed())
            continue;
        if (m_Constants[i].GetBuiltin() == first)
            a = static_cast<int>(i);
        else if (m_Constants[i].GetBuiltin() == second)
            b = static_cast<int>(i);
    }
    if (a < 0 || b < 0)
        return;
    Constant& fa = m_Constants[a];
    Constant& fb = m_Constants[b];
    if (fa.buffer != fb.buffer || fa.stride != fb.stride || fa.GetDataType() != fb.GetDataType() ||
        fb.offset != fa.GetEnd() || fa.count + fb.count > 255)
        return;
    // Flags both halves in the descriptor's low byte so later scans and the render-loop fill pass
    // over them. The combined constant below covers their slots instead.
    fa.descriptor |= 0x80;
    fb.descriptor |= 0x80;
    Constant c;
    c.name = -1;
    c.buffer = fa.buffer;
    c.descriptor = static_cast<std::uint16_t>(combined | (fa.GetDataType() << 8));
    c.count = static_cast<std::uint8_t>(fa.count + fb.count);
    c.offset = fa.offset;
    c.stride = fa.stride;
    // The combined constant has no name and shape 0, and it is inserted at the first half's index.
    // This shifts later indices, which is why BuildFrom computes the upper bounds only after
    // combining.
    m_Constants.insert(m_Constants.begin() + a, c);
}

// All ones in m_MaxInstanceCount means no instancing array was found; the render and warm-up entry
// points refuse to draw with it. Buffer-size mode starts from the global caps and may be turned
// off by BuildFrom.
void InstancingBatcher::Reset()
{
    m_PropertyKinds.clear();
    m_ConstantBuffers.clear();
    m_UpperBounds.clear();
    m_Props.Clear();
    m_BuiltinMask = 0;
    m_MaterialSheet = nullptr;
    m_MaxInstanceCount = 0xFFFFFFFFu;
    m_UseBufferSize = (gCaps & kCapsUseBufferSize) != 0;
}

// Linear search. The returned index is what a Constant stores in its buffer field and what the
// pointer, key and size arrays are indexed by.
int InstancingBatcher::FindOrAddConstantBuffer(CbKey key)
{
    for (std::size_t i = 0; i < m_ConstantBuffers.size(); ++i)
        if (m_ConstantBuffers[i] == key)
            return static_cast<int>(i);
    m_ConstantBuffers.push_back(key);
    return static_cast<int>(m_ConstantBuffers.size() - 1);
}

// Builtins only set their bit, because their values come from node or matrix data. Other constants
// record their shape code as the property kind, which IsInstanceable compares directly with a
// sheet's property type.
void InstancingBatcher::RegisterInstancingProperty(const InstancingProps::Constant* constant)
{
    if (constant == nullptr)
        return;
    const int builtin = constant->GetBuiltin();
    if (builtin < kBuiltinCount)
        m_BuiltinMask |= 1u << builtin;
    else
        m_PropertyKinds.push_back({constant->name, static_cast<PropertyType>(constant->GetShape())});
}

// Collects the parameters of each stage that has a sub-program and for which the hook returns
// parameters. At most kShaderTypeCount entries are packed from the front of params.
void InstancingBatcher::BuildFrom(const Quellform::SubPrograms& programs, Object* context)
{
    const GpuProgramParameters* params[kShaderTypeCount];
    unsigned count = 0;
    const InstancingNodeQueueHooks& hooks = GetInstancingHooks();
    for (int i = 0; i < kShaderTypeCount; ++i)
        if (programs.programs[i] != nullptr && hooks.getSubProgramParameters != nullptr)
            if (const GpuProgramParameters* p = hooks.getSubProgramParameters(programs.programs[i]))
                params[count++] = p;
    BuildFrom(params, count, context);
}

void InstancingBatcher::BuildFrom(const GpuProgramParameters* const* params, unsigned count, Object* context)
{
    Reset();
    for (unsigned p = 0; p < count; ++p)
    {
        if (params[p] == nullptr)
            continue;
        for (const GpuProgramParameters::ConstantBuffer& cb : params[p]->GetConstantBuffers())
        {
            if (cb.m_Kind != GpuProgramParameters::kCBInstancing)
                continue;
            // Buffer-size mode survives only if every instancing buffer declares no plain values
            // and exactly one struct array of size 2. One buffer of another form keeps declared
            // sizes for the whole pass.
            if (m_UseBufferSize &&
                !(cb.m_ValueParams.empty() && cb.m_StructParams.size() == 1 && cb.m_StructParams[0].m_ArraySize == 2))
                m_UseBufferSize = false;
            // Stays -1 until the buffer's first array member, so a buffer without one never gets a
            // buffer index.
            int buffer = -1;
            auto arrayOf = [&](const Quellform::FastPropertyName& name, int arraySize) {
                if (arraySize < 1)
                {
                    WarningString(Format("Instancing: Ignore non-array property '%s' declared in cb '%s'.",
                                         name.GetName(), cb.m_Name.GetName()).c_str());
                    return false;
                }
                if (buffer < 0)
                    buffer = FindOrAddConstantBuffer(CbKey(cb.m_Name.index, cb.m_Size));
                // The instance limit is the shortest instancing array across all stages and
                // buffers; arrays of 500 and 250 give 250.
                m_MaxInstanceCount = std::min(m_MaxInstanceCount, static_cast<std::uint32_t>(arraySize));
                return true;
            };
            for (const GpuProgramParameters::ValueParameter& v : cb.m_ValueParams)
                if (arrayOf(v.m_Name, v.m_ArraySize))
                    RegisterInstancingProperty(m_Props.NewConstant(v.m_Name.index, buffer, v.m_Type, v.m_RowCount,
                                                                   v.m_ColCount, 0, v.m_Index, context));
            for (const GpuProgramParameters::StructParameter& s : cb.m_StructParams)
                if (arrayOf(s.m_Name, s.m_ArraySize))
                    for (const GpuProgramParameters::StructMember& m : s.m_Members)
                        RegisterInstancingProperty(m_Props.NewConstant(m.m_Name.index, buffer, m.m_Type, m.m_RowCount,
                                                                       m.m_ColCount, s.m_StructSize,
                                                                       s.m_Index + m.m_Offset, context));
        }
    }
    // No instancing array at all: the pass is left without instancing and without a kind table.
    if (m_MaxInstanceCount == 0xFFFFFFFFu)
        return;

    // CombineBuiltin returns by itself when either half is missing; this mask test only avoids the
    // scan.
    if ((m_BuiltinMask & 6u) == 6u)
        m_Props.CombineBuiltin(kBuiltinSpriteColor, kBuiltinSpriteFlip, kBuiltinSpriteColorFlip);
    if ((m_BuiltinMask & 24u) == 24u)
        m_Props.CombineBuiltin(kBuiltinObjectToWorld, kBuiltinWorldToObject, kBuiltinObjectWorldBoth);
    FindCBUpperBoundKonsts();

    // In buffer-size mode the declared array lengths are replaced by how many strides fit after
    // each buffer's last constant. For example, gMaxCBSize 65536 with offset 0 and stride 64 gives
    // 1024, and the smallest result over all buffers wins.
    if (m_UseBufferSize)
    {
        std::uint32_t maximum = 0xFFFFFFFFu;
        for (int ub : m_UpperBounds)
        {
            const InstancingProps::Constant& c = m_Props.GetConstants()[ub];
            if (c.stride == 0)
                continue;
            const std::uint32_t room = gMaxCBSize > c.offset ? gMaxCBSize - c.offset : 0;
            maximum = std::min(maximum, room / c.stride);
        }
        // A buffer that holds no instance at all leaves the pass without instancing.
        m_MaxInstanceCount = maximum == 0 ? 0xFFFFFFFFu : maximum;
    }

    // Plain uniforms are appended after the instanced entries. A name found in both lists then has
    // its instanced entry first in push order.
    for (unsigned p = 0; p < count; ++p)
    {
        if (params[p] == nullptr)
            continue;
        for (const GpuProgramParameters::ValueParameter& v : params[p]->GetValueParams())
            m_PropertyKinds.push_back({v.m_Name.index, kUniform});
        for (const GpuProgramParameters::ConstantBuffer& cb : params[p]->GetConstantBuffers())
            if (cb.m_Kind != GpuProgramParameters::kCBInstancing)
                for (const GpuProgramParameters::ValueParameter& v : cb.m_ValueParams)
                    m_PropertyKinds.push_back({v.m_Name.index, kUniform});
    }
    // The stable sort keeps that push order among equal names, and unique keeps the first of each
    // run. A name that is both instanced and uniform therefore stays instanced, and
    // GetPropertyKind can binary-search the result.
    std::stable_sort(m_PropertyKinds.begin(), m_PropertyKinds.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto last = std::unique(m_PropertyKinds.begin(), m_PropertyKinds.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; });
    m_PropertyKinds.erase(last, m_PropertyKinds.end());
}

// For each buffer, stores the index of the constant with the largest GetEnd, or -1 if none.
// MapConstantBuffers sizes the buffer from that constant's offset, width and stride. Absorbed
// halves and combined constants both take part.
void InstancingBatcher::FindCBUpperBoundKonsts()
{
    m_UpperBounds.clear();
    m_UpperBounds.resize_initialized(m_ConstantBuffers.size(), -1);
    const dynamic_array<InstancingProps::Constant>& constants = m_Props.GetConstants();
    for (std::size_t i = 0; i < constants.size(); ++i)
    {
        const int b = constants[i].buffer;
        if (b >= static_cast<int>(m_UpperBounds.size()))
            continue;
        if (m_UpperBounds[b] < 0 || constants[i].GetEnd() > constants[m_UpperBounds[b]].GetEnd())
            m_UpperBounds[b] = static_cast<int>(i);
    }
}

// A name the pass does not use yields kUniform + 1. Callers treat that as neither instanced nor
// uniform.
int InstancingBatcher::GetPropertyKind(std::int32_t id) const
{
    auto it = std::lower_bound(m_PropertyKinds.begin(), m_PropertyKinds.end(), id,
                               [](const auto& e, std::int32_t v) { return e.first < v; });
    return it != m_PropertyKinds.end() && it->first == id ? it->second : kUniform + 1;
}

// A sheet can be batched only if it has no textures or later property types, and each float,
// vector or matrix property holds one element. That element must be either unused by the pass or
// an instanced constant of the same type. A name the pass reads as a plain uniform rejects the
// sheet, because one value per draw could not vary per instance.
bool InstancingBatcher::IsInstanceable(const ShaderPropertySheet& sheet) const
{
    if (sheet.GetRangeStart(ShaderPropertySheet::kTexture) != sheet.GetPropertyCount())
        return false;
    for (int t = ShaderPropertySheet::kFloat; t <= ShaderPropertySheet::kMatrix; ++t)
    {
        const auto type = static_cast<ShaderPropertySheet::PropertyType>(t);
        for (int i = sheet.GetRangeStart(type); i < sheet.GetRangeEnd(type); ++i)
        {
            if (sheet.GetArraySizeAt(i) != 1)
                return false;
            const int kind = GetPropertyKind(sheet.GetName(i).index);
            if (kind == kUniform + 1)
                continue;
            if (kind == kUniform || kind != t)
                return false;
        }
    }
    return true;
}

// ---- Filling --------------------------------------------------------------------------

namespace
{
// One 32-float row per instance, wide enough for the largest value (a matrix and its inverse). Row
// k is used only for instance k.
struct FillScratch
{
    dynamic_array<const float*> sources{kMemTempAlloc};
    dynamic_array<float> floats{kMemTempAlloc};
    explicit FillScratch(std::uint32_t count)
    {
        sources.resize_uninitialized(count);
        floats.resize_uninitialized(static_cast<std::size_t>(count) * 32);
    }
};

// Points source k at count floats of the value, padding a shorter value with zeros.
const float* AtLeast(const float* value, std::uint32_t available, std::uint32_t count, float* scratch)
{
    if (available >= count)
        return value;
    std::memcpy(scratch, value, available * 4);
    std::memset(scratch + available, 0, (count - available) * 4);
    return scratch;
}

// When the matrix does not invert, the instance gets an all-zero matrix rather than whatever the
// inversion left in out.
void Invert(const Matrix4x4f& m, float* out)
{
    if (!InvertMatrix4x4_General3D(m.GetPtr(), out))
        std::memset(out, 0, 64);
}
} // namespace

// Render-loop fill. It reads the node views for instances first to first + count - 1, then for
// each constant builds one source pointer per instance. Builtins are computed from node data into
// scratch rows or point straight at node matrices. Other constants use the node's custom sheet,
// then the material, then zeros. The gather writes instance k at offset + k · stride in the
// constant's buffer.
template <>
void InstancingProps::FillInstanceBufferDispatchConstants<Instancing::RenderLoopArgs>(
    void* const* buffers, std::uint32_t first, std::uint32_t count, const ShaderPropertySheet* material,
    const Instancing::RenderLoopArgs& args) const
{
    if (count == 0)
        return;
    const InstancingNodeQueueHooks& hooks = GetInstancingHooks();
    dynamic_array<InstancingNodeView> views(kMemTempAlloc);
    views.resize_initialized(count);
    for (std::uint32_t k = 0; k < count; ++k)
        hooks.readNode(*args.queue, args.instances[first + k].nodeIndex, views[k]);
    FillScratch scratch(count);
    const float** src = scratch.sources.data();
    float* tmp = scratch.floats.data();

    for (const Constant& c : m_Constants)
    {
        if (c.IsAbsorbed())
            continue;
        const CopyFuncs copy = SelectCopy(c);
        if (!copy)
            continue;
        if (!SlotTakesBuiltin(c))
        {
            LogUnhandled(c.name);
            continue;
        }
        const int builtin = c.GetBuiltin();
        if (builtin == kBuiltinSpriteFlip || builtin == kBuiltinSpriteColor || builtin == kBuiltinSpriteColorFlip)
        {
            // Only the first node is checked. A later node without sprite values reuses the first
            // node's values below.
            if (views[0].sprite == nullptr)
            {
                DebugStringToFile("Instancing: Use SpriteColor or SpriteFlip for renderers that are not sprite "
                                  "renderers. Values are undefined.",
                                  views[0].rendererInstanceID, __FILE__, __LINE__, kLogFlagScriptingWarning);
                continue;
            }
        }
        for (std::uint32_t k = 0; k < count; ++k)
        {
            const InstancingNodeView& v = views[k];
            float* own = tmp + static_cast<std::size_t>(k) * 32;
            switch (builtin)
            {
                case kBuiltinLODFade:
                {
                    const float f = v.lodFade;
                    // A positive fade is quantized to sixteenths and capped at 15/16: 0.5 stays
                    // 0.5 and 1.0 becomes 0.9375. Zero or a negative fade is stored negated, so
                    // -0.3 becomes 0.3.
                    own[0] = f > 0.0f ? std::min(std::floor(16.0f * f), 15.0f) / 16.0f : -f;
                    src[k] = own;
                    break;
                }
                case kBuiltinSpriteFlip:
                case kBuiltinSpriteColor:
                case kBuiltinSpriteColorFlip:
                {
                    const InstancingSpriteValues& s = v.sprite != nullptr ? *v.sprite : *views[0].sprite;
                    float* out = own;
                    if (builtin != kBuiltinSpriteFlip)
                    {
                        std::memcpy(out, s.color, 16);
                        out += 4;
                    }
                    if (builtin != kBuiltinSpriteColor)
                    {
                        // Each flip flag becomes ±1: set gives -1, clear gives 1. For colour plus
                        // flip, the two values follow the four colour floats.
                        out[0] = 1.0f - 2.0f * static_cast<float>(s.flipX);
                        out[1] = 1.0f - 2.0f * static_cast<float>(s.flipY);
                    }
                    src[k] = own;
                    break;
                }
                // No copy: the node's own matrix is read directly by the gather.
                case kBuiltinObjectToWorld: src[k] = v.worldMatrix->GetPtr(); break;
                case kBuiltinWorldToObject:
                    Invert(*v.worldMatrix, own);
                    src[k] = own;
                    break;
                case kBuiltinObjectWorldBoth:
                    // The combined slot holds the matrix followed by its inverse, the 32-float
                    // layout the combined constant expects.
                    std::memcpy(own, v.worldMatrix->GetPtr(), 64);
                    Invert(*v.worldMatrix, own + 16);
                    src[k] = own;
                    break;
                default: break;
            }
        }
        // Consecutive nodes with the same hash reuse the last index found. A new search happens on
        // the first node, on a hash change, or when the cached index no longer names this property
        // in the current sheet. A cached miss (-1) with an unchanged hash is reused and falls back
        // to the material value.
        if (builtin == kBuiltinNone)
        {
            // Consecutive nodes with the same sheet hash reuse the previous search.
            const ShaderPropertySheet::PropertyType type = SheetTypeOfShape(c.GetShape());
            const ShaderPropertySheet* lastSheet = nullptr;
            std::uint32_t lastHash = 0;
            int lastIndex = -1;
            bool searched = false;
            Quellform::FastPropertyName name;
            name.index = c.name;
            for (std::uint32_t k = 0; k < count; ++k)
            {
                const ShaderPropertySheet* sheet = views[k].customProperties;
                float* own = tmp + static_cast<std::size_t>(k) * 32;
                if (sheet == nullptr)
                {
                    src[k] = MaterialValue(material, c.name, type, c.count, own);
                    continue;
                }
                if (!searched || views[k].customPropertiesHash != lastHash || lastSheet == nullptr ||
                    (lastIndex >= 0 && (lastIndex >= sheet->GetPropertyCount() || sheet->GetName(lastIndex).index != c.name)))
                {
                    lastIndex = sheet->FindPropertyIndex(name, type);
                    lastHash = views[k].customPropertiesHash;
                    searched = true;
                }
                lastSheet = sheet;
                if (lastIndex >= 0)
                    src[k] = AtLeast(static_cast<const float*>(sheet->GetValuePtr(lastIndex)),
                                     FloatsOfSheetType(type) * sheet->GetArraySizeAt(lastIndex), c.count, own);
                else
                    src[k] = MaterialValue(material, c.name, type, c.count, own);
            }
        }
        copy.gather(static_cast<std::uint8_t*>(buffers[c.buffer]) + c.offset, c.stride, src, count);
    }
}

// Draw-API fill. Matrices come from args.matrices starting at first, and other constants come from
// the instance sheet's arrays starting at element first. The combined sprite constant is skipped
// because no sprite data exists here, while its absorbed halves are filled by name. The absorbed
// matrix halves are skipped and the combined matrix slot is filled instead.
template <>
void InstancingProps::FillInstanceBufferDispatchConstants<Instancing::DrawAPIArgs>(
    void* const* buffers, std::uint32_t first, std::uint32_t count, const ShaderPropertySheet* material,
    const Instancing::DrawAPIArgs& args) const
{
    if (count == 0)
        return;
    // Scratch only for values computed per instance (inverses, short elements).
    dynamic_array<const float*> sources(kMemTempAlloc);
    dynamic_array<float> floats(kMemTempAlloc);
    // Scratch is allocated only on first need and sized once for count instances.
    auto scratch = [&]() {
        if (sources.empty())
        {
            sources.resize_uninitialized(count);
            floats.resize_uninitialized(static_cast<std::size_t>(count) * 32);
        }
    };
    for (const Constant& c : m_Constants)
    {
        const int builtin = c.GetBuiltin();
        if (builtin == kBuiltinSpriteColorFlip)
            continue;
        if (c.IsAbsorbed() && builtin != kBuiltinSpriteFlip && builtin != kBuiltinSpriteColor)
            continue;
        const CopyFuncs copy = SelectCopy(c);
        if (!copy)
            continue;
        if (!SlotTakesBuiltin(c))
        {
            LogUnhandled(c.name);
            continue;
        }
        std::uint8_t* dst = static_cast<std::uint8_t*>(buffers[c.buffer]) + c.offset;
        if (builtin == kBuiltinObjectToWorld)
        {
            // The matrices are contiguous, 16 floats apart, so a packed destination takes the
            // single block copy.
            copy.strided(dst, c.stride, args.matrices[first].GetPtr(), 16, count);
            continue;
        }
        if (builtin == kBuiltinWorldToObject || builtin == kBuiltinObjectWorldBoth)
        {
            scratch();
            for (std::uint32_t k = 0; k < count; ++k)
            {
                const Matrix4x4f& m = args.matrices[first + k];
                float* own = floats.data() + static_cast<std::size_t>(k) * 32;
                if (builtin == kBuiltinWorldToObject)
                    Invert(m, own);
                else
                {
                    std::memcpy(own, m.GetPtr(), 64);
                    Invert(m, own + 16);
                }
                sources[k] = own;
            }
            copy.gather(dst, c.stride, sources.data(), count);
            continue;
        }
        // Elements of the instance sheet's array while it lasts, then the material's value.
        const ShaderPropertySheet::PropertyType type = SheetTypeOfShape(c.GetShape());
        Quellform::FastPropertyName name;
        name.index = c.name;
        // Only the part of the sheet array from first onwards is used. With 300 elements, first
        // 250 and count 100, fromArray is 50 and the other 50 instances get the material value.
        const int index = args.sheet != nullptr ? args.sheet->FindPropertyIndex(name, type) : -1;
        const std::uint32_t elements = index >= 0 ? static_cast<std::uint32_t>(args.sheet->GetArraySizeAt(index)) : 0;
        const std::uint32_t fromArray = elements > first ? std::min(count, elements - first) : 0;
        const std::uint32_t elementFloats = static_cast<std::uint32_t>(FloatsOfSheetType(type));
        if (fromArray > 0)
        {
            const float* base = static_cast<const float*>(args.sheet->GetValuePtr(index)) +
                                static_cast<std::size_t>(first) * elementFloats;
            // Elements at least as wide as the slot are read in place. Narrower ones are padded
            // with zeros per instance.
            if (elementFloats >= c.count)
                copy.strided(dst, c.stride, base, elementFloats, fromArray);
            else
            {
                scratch();
                for (std::uint32_t k = 0; k < fromArray; ++k)
                    sources[k] = AtLeast(base + static_cast<std::size_t>(k) * elementFloats, elementFloats, c.count,
                                         floats.data() + static_cast<std::size_t>(k) * 32);
                copy.gather(dst, c.stride, sources.data(), fromArray);
            }
        }
        if (fromArray < count)
        {
            // own is the padding row for MaterialValue. The source stride of 0 then repeats that
            // one value into every remaining slot.
            float own[32];
            copy.strided(dst + static_cast<std::size_t>(fromArray) * c.stride, c.stride,
                         MaterialValue(material, c.name, type, c.count, own), 0, count - fromArray);
        }
    }
}

// ---- Mapping and drawing --------------------------------------------------------------

void InstancingBatcher::MapConstantBuffers(GfxDevice& device, void** pointers, CbKey* keys, std::size_t* sizes,
                                           unsigned instances) const
{
    // Callers pass at least one instance, since the size uses instances - 1. Each buffer's byte
    // size runs from slot 0 to the end of the last constant in the last instance: stride 64, a
    // 64-byte tail and 10 instances give 9 · 64 + 64 = 640.
    const std::size_t bufferCount = m_ConstantBuffers.size();
    std::uint32_t bound = instances;
    if (m_UseBufferSize && (gCaps & kCapsRoundTo32) != 0)
        bound = std::min(m_MaxInstanceCount, RoundUp(instances, 32));
    dynamic_array<CbKey> newKeys(kMemTempAlloc);
    newKeys.resize_uninitialized(bufferCount);
    for (std::size_t b = 0; b < bufferCount; ++b)
    {
        const InstancingProps::Constant& c = m_Props.GetConstants()[m_UpperBounds[b]];
        const std::uint32_t tail = c.offset + c.GetWidth();
        sizes[b] = static_cast<std::size_t>(instances - 1) * c.stride + tail;
        std::uint32_t size = keys[b].GetSize();
        // Metal and Vulkan use the exact byte size. Others round the bound's size up to 2048
        // bytes, so 32 instances at stride 64 give 2048.
        if (m_UseBufferSize)
            size = (gCaps & kCapsExactBufferSize) != 0 ? static_cast<std::uint32_t>(sizes[b])
                                                       : RoundUp((bound - 1) * c.stride + tail, 2048);
        newKeys[b] = CbKey(keys[b].GetNameID(), size);
    }
    if (m_UseBufferSize)
    {
        // Bindings move from the old keys to the resized ones, and the keys are overwritten so the
        // unmap and the final restore use the new keys.
        device.AdjustInstancingConstantBufferBindings(keys, newKeys.data(), bufferCount, bound);
        std::copy(newKeys.begin(), newKeys.end(), keys);
    }
    device.MapConstantBuffers(pointers, keys, sizes, bufferCount);
}

// Returns the bindings to the declared keys with a bound of 0. It has an effect only in
// buffer-size mode, the one mode in which MapConstantBuffers changes them.
void InstancingBatcher::RestoreConstantBufferBindings(GfxDevice& device, const CbKey* keys) const
{
    if (m_UseBufferSize)
        device.AdjustInstancingConstantBufferBindings(keys, m_ConstantBuffers.data(), m_ConstantBuffers.size(), 0);
}

namespace
{
// What one fill job owns, in one block: this header, then copies of the constants, of the
// buffer pointers and (render-loop form) of the filled instances. The reference count lets
// whoever holds the block last free it.
template <class TArgs> struct InstanceBufferJobData
{
    // props is built over constants that Create has already copied into the block, so the job
    // never touches the batcher's own array.
    InstanceBufferJobData(InstancingProps::Constant* first, InstancingProps::Constant* last) : props(first, last) {}

    // Starts at 1 for the job, which drops it after filling. Whoever takes the count to zero
    // destroys and frees the block.
    std::atomic<std::int32_t> refCount{1};
    InstancingProps props; // a view of the copied constants
    void* const* buffers = nullptr;
    BatchInstanceData* instances = nullptr; // render-loop form
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    const ShaderPropertySheet* material = nullptr;
    TArgs args;

    static std::size_t AlignUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

    static InstanceBufferJobData* Create(const InstancingProps& layout, void* const* pointers, std::size_t bufferCount,
                                         const BatchInstanceData* firstInstance, std::size_t instanceCount)
    {
        typedef InstancingProps::Constant Constant;
        const dynamic_array<Constant>& constants = layout.GetConstants();
        // Offsets in the single allocation: header, then constants, then buffer pointers, then
        // instance records, each aligned for its type.
        const std::size_t constantsAt = AlignUp(sizeof(InstanceBufferJobData), alignof(Constant));
        const std::size_t buffersAt = AlignUp(constantsAt + constants.size() * sizeof(Constant), alignof(void*));
        const std::size_t instancesAt = AlignUp(buffersAt + bufferCount * sizeof(void*), alignof(BatchInstanceData));
        const std::size_t total = instancesAt + instanceCount * sizeof(BatchInstanceData);
        auto* block = static_cast<std::uint8_t*>(PLX_MALLOC_ALIGNED(kMemTempJobAlloc, total, 16));
        auto* copied = reinterpret_cast<Constant*>(block + constantsAt);
        std::uninitialized_copy(constants.begin(), constants.end(), copied);
        // The constants are copied before the header is constructed because its constructor takes
        // the range of the copies.
        auto* data = new (block) InstanceBufferJobData(copied, copied + constants.size());
        auto* copiedBuffers = reinterpret_cast<void**>(block + buffersAt);
        std::copy(pointers, pointers + bufferCount, copiedBuffers);
        data->buffers = copiedBuffers;
        if (instanceCount != 0)
        {
            data->instances = reinterpret_cast<BatchInstanceData*>(block + instancesAt);
            std::uninitialized_copy(firstInstance, firstInstance + instanceCount, data->instances);
        }
        return data;
    }
    void Release()
    {
        // Only the last holder continues. The Draw-API form drops the sheet reference taken when
        // the job was scheduled, then destroys the header in place and frees the block.
        if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        if constexpr (std::is_same_v<TArgs, Instancing::DrawAPIArgs>)
            const_cast<ShaderPropertySheet*>(args.sheet)->Release();
        this->~InstanceBufferJobData();
        PLX_FREE(kMemTempJobAlloc, this);
    }
};

template <class TArgs> void InstanceBufferJob(void* userData)
{
    auto* data = static_cast<InstanceBufferJobData<TArgs>*>(userData);
    data->props.FillInstanceBufferDispatchConstants(data->buffers, data->first, data->count, data->material,
                                                    data->args);
    data->Release();
}
} // namespace

// Without a job queue, the fill runs at once on the calling thread. Otherwise the job owns copies
// of the constants, pointers and, in render-loop form, the instance records, so the caller's
// arrays may change after scheduling.
template <class TArgs>
void InstancingBatcher::FillInstanceBufferWithJob(JobFence& fence, void* const* pointers, std::uint32_t first,
                                                  std::uint32_t count, const TArgs& args) const
{
    if (GetJobQueue() == nullptr)
    {
        m_Props.FillInstanceBufferDispatchConstants(pointers, first, count, m_MaterialSheet, args);
        return;
    }
    constexpr bool kRenderLoop = std::is_same_v<TArgs, Instancing::RenderLoopArgs>;
    const std::size_t bufferCount = m_ConstantBuffers.size();
    InstanceBufferJobData<TArgs>* data;
    if constexpr (kRenderLoop)
    {
        // Only the filled range is copied: the job's first instance is 0.
        data = InstanceBufferJobData<TArgs>::Create(m_Props, pointers, bufferCount, args.instances + first, count);
        // The job's instances pointer already starts at the first filled instance, so data->first
        // stays 0.
        data->args.instances = data->instances;
        data->args.queue = args.queue;
    }
    else
    {
        data = InstanceBufferJobData<TArgs>::Create(m_Props, pointers, bufferCount, nullptr, 0);
        data->first = first;
        // The Draw-API args point into the sheet. The reference taken here keeps that sheet alive
        // until the job's Release.
        data->args = args;
        const_cast<ShaderPropertySheet*>(args.sheet)->AddRef();
    }
    data->material = m_MaterialSheet;
    data->count = count;
    ScheduleJobInternal(fence, &InstanceBufferJob<TArgs>, data);
}
template void InstancingBatcher::FillInstanceBufferWithJob<Instancing::RenderLoopArgs>(
    JobFence&, void* const*, std::uint32_t, std::uint32_t, const Instancing::RenderLoopArgs&) const;
template void InstancingBatcher::FillInstanceBufferWithJob<Instancing::DrawAPIArgs>(
    JobFence&, void* const*, std::uint32_t, std::uint32_t, const Instancing::DrawAPIArgs&) const;

template <class TArgs>
void InstancingBatcher::Fill(GfxDevice&, JobFence& fence, void* const* pointers, std::uint32_t first,
                             std::uint32_t count, const TArgs& args, const RenderNodeQueue* queue) const
{
    // Legacy graphics jobs already run this on a job: the fill stays inline there.
    if (GetGfxThreadingMode() == kGfxThreadingModeLegacyJobs)
    {
        m_Props.FillInstanceBufferDispatchConstants(pointers, first, count, m_MaterialSheet, args);
        return;
    }
    FillInstanceBufferWithJob(fence, pointers, first, count, args);
    // The job reads the queue's nodes: the queue is not released before it ends.
    const InstancingNodeQueueHooks& hooks = GetInstancingHooks();
    // An empty fence means nothing was scheduled (the inline path), so no dependency is needed.
    // Only the render-loop form passes a queue.
    if (queue != nullptr && !fence.IsEmpty() && hooks.addDependentJob != nullptr)
        hooks.addDependentJob(*queue, fence);
}

namespace
{
// first indexes the instances array and count is the instances drawn. base is the slot of first in
// the currently mapped buffers, with 0 starting a new mapping. refetch means the draw buffers must
// be extracted again because the mesh or sub-mesh changed.
struct PlannedDraw
{
    std::uint32_t first;
    std::uint32_t count;
    std::uint32_t base;
    bool refetch;
};
} // namespace

// Splits the instances into draws, then maps and fills buffers only for draws with base 0. Each
// fill covers up to the limit from that draw on, so later draws of other meshes reuse slots
// already filled. With limit 100 and 250 instances of one mesh, the draws are (0,100,0),
// (100,100,0) and (200,50,0). A mesh change at 30 instead gives (0,30,0) then (30,...,30) in the
// same buffers.
void InstancingBatcher::RenderInstances(const RenderNodeQueue& queue, const BatchInstanceData* instances,
                                        unsigned count, ShaderChannelMask channels, ExtractFunc extract)
{
    const InstancingNodeQueueHooks& hooks = GetInstancingHooks();
    GfxDevice* devicePtr = GetUncheckedGfxDevice();
    if (count == 0 || devicePtr == nullptr || hooks.readNode == nullptr || m_MaxInstanceCount == 0xFFFFFFFFu ||
        m_MaxInstanceCount == 0)
        return;
    GfxDevice& device = *devicePtr;

    InstancingNodeView view;
    hooks.readNode(queue, instances[0].nodeIndex, view);
    // Backface mode is taken from the first node and applies to the whole batch.
    device.SetBackfaceMode((view.transformType & 4u) != 0);

    dynamic_array<PlannedDraw> draws(kMemTempAlloc);
    PlannedDraw current{0, 1, 0, true};
    std::int32_t mesh = view.meshID;
    std::int32_t subMesh = instances[0].subMeshIndex;
    for (unsigned j = 1; j < count; ++j)
    {
        hooks.readNode(queue, instances[j].nodeIndex, view);
        const bool changed = view.meshID != mesh || instances[j].subMeshIndex != subMesh;
        const bool full = current.base + current.count >= m_MaxInstanceCount;
        if (changed || full)
        {
            draws.push_back(current);
            const std::uint32_t end = current.base + current.count;
            // The draw starts new buffers only when the previous draw reached the limit; a mesh
            // change alone continues in the same buffers at slot end.
            current = PlannedDraw{j, 1, end >= m_MaxInstanceCount ? 0u : end, changed};
            mesh = view.meshID;
            subMesh = instances[j].subMeshIndex;
        }
        else
            ++current.count;
    }
    draws.push_back(current);

    // This sheet carries only the base-instance float, rewritten before each draw as the base plus
    // 0.5: base 30 is sent as 30.5.
    ShaderPropertySheet scratch(kMemTempAlloc);
    Quellform::FastPropertyName baseName;
    baseName.index = BaseInstanceID();
    scratch.SetFloat(baseName, 0.0f);
    const std::size_t bufferCount = m_ConstantBuffers.size();
    // A working copy of the keys: MapConstantBuffers may replace them with resized keys, and the
    // restore at the end maps them back to m_ConstantBuffers.
    dynamic_array<CbKey> keys(m_ConstantBuffers.begin(), m_ConstantBuffers.end(), kMemTempAlloc);
    dynamic_array<void*> pointers(kMemTempAlloc);
    pointers.resize_initialized(bufferCount, nullptr);
    dynamic_array<std::size_t> sizes(kMemTempAlloc);
    sizes.resize_initialized(bufferCount, 0);

    const Instancing::RenderLoopArgs args{instances, &queue};
    bool drawable = false;
    InstancingDrawBuffers buffers;
    DrawBuffersRange range;
    for (const PlannedDraw& d : draws)
    {
        if (d.base == 0)
        {
            const std::uint32_t n = std::min(m_MaxInstanceCount, count - d.first);
            MapConstantBuffers(device, pointers.data(), keys.data(), sizes.data(), n);
            JobFence fence;
            Fill(device, fence, pointers.data(), d.first, n, args, &queue);
            device.UnmapConstantBuffers(fence, pointers.data(), keys.data(), sizes.data(), bufferCount);
        }
        if (d.refetch)
        {
            hooks.readNode(queue, instances[d.first].nodeIndex, view);
            int extra0 = 0, extra1 = 0;
            buffers = InstancingDrawBuffers();
            range = DrawBuffersRange();
            // A failed extraction skips this draw and every following draw of the same mesh, until
            // the next refetch.
            drawable = extract != nullptr &&
                       extract(view.rendererData, channels, instances[d.first].subMeshIndex, buffers, range, extra0, extra1);
        }
        if (!drawable)
            continue;
        scratch.SetFloat(baseName, static_cast<float>(d.base) + 0.5f);
        device.SetShaderPropertiesCopied(scratch);
        DrawBuffersRange r = range;
        r.instanceCount = d.count;
        // baseInstance offsets the draw's instances into the shared buffer slots filled for an
        // earlier draw.
        r.baseInstance = d.base;
        device.DrawBuffers(buffers.indexBuffer, buffers.vertexStreams, buffers.vertexStreamCount, &r, 1,
                           buffers.vertexDecl, channels);
    }
    RestoreConstantBufferBindings(device, keys.data());
}

// Draws from a sheet prepared by PrepareSourceInstanceData. A sheet without the ObjectToWorld
// matrix array draws nothing. The sheet is referenced for the whole call because fill jobs may
// read it. Properties the pass reads as plain uniforms are sent once, and the instances are drawn
// in chunks of at most the limit, each refilled from slot 0.
void InstancingBatcher::RenderInstances(const ShaderPropertySheet& instanceData, const InstancingDrawBuffers& buffers,
                                        const DrawBuffersRange& range, ShaderChannelMask channels)
{
    GfxDevice* devicePtr = GetUncheckedGfxDevice();
    if (devicePtr == nullptr || m_MaxInstanceCount == 0xFFFFFFFFu || m_MaxInstanceCount == 0)
        return;
    GfxDevice& device = *devicePtr;
    device.SetBackfaceMode(false);
    Quellform::FastPropertyName matricesName;
    matricesName.index = BuiltinIDs()[kBuiltinObjectToWorld];
    const int matrices = instanceData.FindPropertyIndex(matricesName, ShaderPropertySheet::kMatrix);
    if (matrices < 0)
        return;
    const std::uint32_t total = static_cast<std::uint32_t>(instanceData.GetArraySizeAt(matrices));
    ShaderPropertySheet& held = const_cast<ShaderPropertySheet&>(instanceData);
    held.AddRef();

    ShaderPropertySheet scratch(kMemTempAlloc);
    Quellform::FastPropertyName baseName;
    baseName.index = BaseInstanceID();
    scratch.SetFloat(baseName, 0.0f);
    for (int i = 0; i < instanceData.GetPropertyCount(); ++i)
    {
        const Quellform::FastPropertyName name = instanceData.GetName(i);
        if (GetPropertyKind(name.index) != kUniform)
            continue;
        if (i < instanceData.GetRangeEnd(ShaderPropertySheet::kFloat))
            scratch.SetFloat(name, instanceData.GetFloatValue(i));
        else if (i < instanceData.GetRangeEnd(ShaderPropertySheet::kVector))
            scratch.SetVector(name, instanceData.GetVectorValue(i));
        else if (i < instanceData.GetRangeEnd(ShaderPropertySheet::kMatrix))
            scratch.SetMatrix(name, instanceData.GetMatrixValue(i));
        else if (i < instanceData.GetRangeEnd(ShaderPropertySheet::kTexture))
        {
            // Auxiliary texture entries are skipped; only the texture entries themselves are
            // copied.
            if (!instanceData.IsTextureAuxiliary(i))
                scratch.SetTextureProperty(
                    name, *static_cast<const ShaderPropertySheet::TextureProperty*>(instanceData.GetValuePtr(i)));
        }
        else
            scratch.SetComputeBuffer(name, instanceData.GetBufferValue(i));
    }
    device.SetShaderPropertiesCopied(scratch);

    const std::size_t bufferCount = m_ConstantBuffers.size();
    dynamic_array<CbKey> keys(m_ConstantBuffers.begin(), m_ConstantBuffers.end(), kMemTempAlloc);
    dynamic_array<void*> pointers(kMemTempAlloc);
    pointers.resize_initialized(bufferCount, nullptr);
    dynamic_array<std::size_t> sizes(kMemTempAlloc);
    sizes.resize_initialized(bufferCount, 0);
    const Instancing::DrawAPIArgs args{static_cast<const Matrix4x4f*>(instanceData.GetValuePtr(matrices)), &instanceData};
    // Each chunk refills the buffers from slot 0, so the base-instance float stays 0. A total of
    // 2500 with a limit of 1000 draws 1000, 1000 and 500 instances.
    for (std::uint32_t base = 0; base < total; base += m_MaxInstanceCount)
    {
        const std::uint32_t n = std::min(total - base, m_MaxInstanceCount);
        MapConstantBuffers(device, pointers.data(), keys.data(), sizes.data(), n);
        JobFence fence;
        Fill(device, fence, pointers.data(), base, n, args, nullptr);
        device.UnmapConstantBuffers(fence, pointers.data(), keys.data(), sizes.data(), bufferCount);
        DrawBuffersRange r = range;
        r.instanceCount = n;
        device.DrawBuffers(buffers.indexBuffer, buffers.vertexStreams, buffers.vertexStreamCount, &r, 1,
                           buffers.vertexDecl, channels);
    }
    RestoreConstantBufferBindings(device, keys.data());
    held.Release();
}

// Warm-up applies only in buffer-size mode. The buffers are mapped for the full instance limit,
// and one instance is filled inline from an identity matrix and an empty sheet. Returning true
// reports that the bindings were adjusted; they are not restored here.
bool InstancingBatcher::SetupForShaderWarmup()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (!m_UseBufferSize || device == nullptr || m_MaxInstanceCount == 0xFFFFFFFFu || m_MaxInstanceCount == 0)
        return false;
    const std::size_t bufferCount = m_ConstantBuffers.size();
    dynamic_array<CbKey> keys(m_ConstantBuffers.begin(), m_ConstantBuffers.end(), kMemTempAlloc);
    dynamic_array<void*> pointers(kMemTempAlloc);
    pointers.resize_initialized(bufferCount, nullptr);
    dynamic_array<std::size_t> sizes(kMemTempAlloc);
    sizes.resize_initialized(bufferCount, 0);
    MapConstantBuffers(*device, pointers.data(), keys.data(), sizes.data(), m_MaxInstanceCount);
    const Matrix4x4f identity = Matrix4x4f::identity;
    ShaderPropertySheet empty(kMemTempAlloc);
    const Instancing::DrawAPIArgs args{&identity, &empty};
    m_Props.FillInstanceBufferDispatchConstants(pointers.data(), 0, 1, m_MaterialSheet, args);
    JobFence fence;
    device->UnmapConstantBuffers(fence, pointers.data(), keys.data(), sizes.data(), bufferCount);
    return true;
}
