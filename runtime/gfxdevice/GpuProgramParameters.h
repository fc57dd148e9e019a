#pragma once
// The parameter layout of one GPU program: every uniform, constant buffer, texture, sampler,
// buffer and UAV the program reads, keyed by property name. The back end that creates the
// program fills it while it reflects the program (or copies the serialized layout), ends with
// UpdatePrepareValuesMaximumBufferSize, and from then on it is read-only and shared by every
// thread that applies the program. Applying packs the current property values into one flat
// byte buffer in the layout's order (PrepareValues); the back ends' appliers walk that buffer
// in the same order, so the two sides must never disagree on its format:
//
//   value block (global), then one value block per constant buffer:
//     records { u32 (count << 16 | position), count elements of 4, 16 or 64 bytes },
//     then the terminator 0x0000FFFF; floats, then vectors, then matrices;
//   textures: u32 count, count 16-byte GfxTextureParam;
//   buffers: { u32 position, u32 ComputeBufferID } per buffer, then u32 -1;
//   samplers: u32 count, count 8-byte GfxSamplerParam.
//
// All fields little-endian (the machine's order). The buffer is grown once by the maximum
// size computed here, so nothing reallocates while it is written.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/SpinReadWriteLock.h"

#include <cstddef>
#include <cstdint>

class ShaderPropertySheet;
namespace Quellform
{
struct TexEnv;
}

// The component type of a value parameter, as the compiled program declares it.
enum ShaderParamType : std::int32_t
{
    kShaderParamFloat = 0,
    kShaderParamInt = 1,
    kShaderParamBool = 2,
    kShaderParamHalf = 3,
    kShaderParamShort = 4,
    kShaderParamUInt = 5,
};

// A sampler state bound to a sampler slot, copied verbatim into prepared buffers.
struct GfxSamplerParam
{
    std::uint32_t sampler = 0; // packed filter and wrap modes
    std::int32_t bindPoint = -1;
};
static_assert(sizeof(GfxSamplerParam) == 8, "prepared buffers carry 8-byte sampler records");
static_assert(sizeof(GfxTextureParam) == 16, "prepared buffers carry 16-byte texture records");

// The sorted set of the ordinary property names that the programs of one shader read. Shared
// by all the shader's programs, which add to it while they are created (any thread).
class PropertyNamesSet
{
public:
    // Inserts the name when absent; built-in names are never kept.
    void Insert(std::int32_t name);
    bool Contains(std::int32_t name) const;
    // A copy of the names in ascending order.
    dynamic_array<std::int32_t> GetNames() const;

private:
    mutable SpinReadWriteLock m_Lock;
    dynamic_array<std::int32_t> m_Names{kMemShader};
};

// Where the preparer found a value: the first sheet (material), the second (global
// properties), the device's built-in tables, or nowhere (one zero element).
struct GpuParamLocation
{
    enum Source : std::int32_t
    {
        kFirstSheet = 0,
        kSecondSheet = 1,
        kBuiltin = 2,
        kUnset = 3,
        kNotFound = 4,
    };
    const void* value = nullptr;
    std::int32_t sourceIndex = -1; // offset in the sheet's value store, or the built-in's number
    std::uint32_t arraySize = 1;   // elements available at value
    Source source = kNotFound;
};

// How preparation looks property values up. The shader runtime above the device installs
// its resolver at start-up (default textures for missing ones among its rules); an entry
// left null resolves in the two sheets, then in the current device's built-in tables, and a
// texture record then binds exactly the texture found (none when missing).
struct GpuParamLookupHooks
{
    GpuParamLocation (*getFloat)(const ShaderPropertySheet*, const ShaderPropertySheet*, Quellform::FastPropertyName) = nullptr;
    GpuParamLocation (*getVector)(const ShaderPropertySheet*, const ShaderPropertySheet*, Quellform::FastPropertyName) = nullptr;
    GpuParamLocation (*getMatrix)(const ShaderPropertySheet*, const ShaderPropertySheet*, Quellform::FastPropertyName) = nullptr;
    // value points at a Quellform::TexEnv.
    GpuParamLocation (*getTexEnv)(const ShaderPropertySheet*, const ShaderPropertySheet*, Quellform::FastPropertyName,
                                  TextureDimension, bool multisampled) = nullptr;
    // value points at a ComputeBufferID.
    GpuParamLocation (*getComputeBuffer)(const ShaderPropertySheet*, const ShaderPropertySheet*,
                                         Quellform::FastPropertyName) = nullptr;
    void (*prepareTexture)(const Quellform::TexEnv& env, int textureIndex, int samplerIndex, bool multisampled,
                           GfxTextureParam* out) = nullptr;
};
GpuParamLookupHooks& GetGpuParamLookupHooks();
// A program's binding of the texture env holds, as preparation makes it (through the
// resolver's prepareTexture when installed). out is filled whole.
void PrepareGpuTextureParam(const Quellform::TexEnv& env, int textureIndex, int samplerIndex, bool multisampled,
                            GfxTextureParam* out);

// A value of a recorded display list that may change before replay, rewritten in place then.
struct GfxPatch
{
    enum Type : std::int32_t
    {
        kTypeFloat = 0,
        kTypeVector = 1,
        kTypeMatrix = 2,
        kTypeTexture = 3,
        kTypeBuffer = 4,
        kTypeCount = 5,
    };
    std::uint64_t bufferOffset = 0;
    std::int32_t nameIndex = -1;
    std::int32_t sourceIndex = -1; // -1: the replay looks the name up again
    std::uint32_t textureIndex = 0;
    std::uint16_t samplerIndex = 0;
    std::uint16_t elementsAvailable = 0;
    std::uint16_t elementsWritten = 0;
};

struct GfxPatchInfo
{
    dynamic_array<GfxPatch> patches[GfxPatch::kTypeCount];
    std::uint64_t elementTotals[GfxPatch::kTypeCount] = {};

    void Clear();
    std::size_t GetPatchCount() const;
};

class GpuProgramParameters
{
public:
    static constexpr std::uint32_t kValueBlockTerminator = 0x0000FFFFu;
    // Positions and element counts share one 32-bit record header, and 0xFFFF ends a block.
    static constexpr int kMaxParamsPerList = 0xFFFF;
    static constexpr int kMaxArraySize = 0xFFFF;

    enum ValueParamFlags : std::uint8_t
    {
        kValueParamMatrix = 1,
        kValueParamKeptWithInstanceMatrices = 2,
    };

    struct ValueParameter
    {
        Quellform::FastPropertyName m_Name;
        std::int32_t m_Index = -1;    // uniform location, or byte offset in its constant buffer
        std::int32_t m_ArraySize = 0; // 0: not an array
        ShaderParamType m_Type = kShaderParamFloat;
        std::uint8_t m_RowCount = 1;
        std::uint8_t m_ColCount = 1;
        std::uint8_t m_Flags = 0;

        bool IsMatrix() const { return (m_Flags & kValueParamMatrix) != 0; }
        int GetElementCount() const { return m_ArraySize > 0 ? m_ArraySize : 1; }
    };
    struct TextureParameter
    {
        Quellform::FastPropertyName m_Name;
        std::int32_t m_Index = -1; // texture unit
        std::int32_t m_SamplerIndex = -1;
        std::uint8_t m_MultiSampled = 0;
        TextureDimension m_Dim = kTexDim2D;
    };
    struct UAVParameter
    {
        Quellform::FastPropertyName m_Name;
        std::int32_t m_Index = -1;
        std::int32_t m_OriginalIndex = -1;
    };
    // The OpenGL back end adds texture-buffer samplers here with bit 31 of the index set.
    struct BufferParameter
    {
        Quellform::FastPropertyName m_Name;
        std::int32_t m_Index = -1;
        std::int32_t m_BackEndValue0 = -1;
        std::int32_t m_BackEndValue1 = -1;
    };
    struct StructMember
    {
        Quellform::FastPropertyName m_Name;
        std::int32_t m_Offset = 0;
        ShaderParamType m_Type = kShaderParamFloat;
        std::uint8_t m_RowCount = 1;
        std::uint8_t m_ColCount = 1;
    };
    struct StructParameter
    {
        Quellform::FastPropertyName m_Name;
        std::int32_t m_Index = 0;
        std::int32_t m_ArraySize = 0;
        std::int32_t m_StructSize = 0;
        dynamic_array<StructMember> m_Members{kMemDynamicArray};
    };
    enum ConstantBufferKind : std::int32_t
    {
        kCBOrdinary = 0,
        kCBInstancing = 1, // filled per draw by instancing
        kCBStereoGlobals = 2,
    };
    struct ConstantBuffer
    {
        Quellform::FastPropertyName m_Name;
        dynamic_array<ValueParameter> m_ValueParams{kMemDynamicArray};
        dynamic_array<StructParameter> m_StructParams{kMemDynamicArray};
        std::uint32_t m_Size = 0;
        std::int32_t m_BindIndex = -1;
        ConstantBufferKind m_Kind = kCBOrdinary;
        std::uint32_t m_FloatCount = 0;
        std::uint32_t m_VectorCount = 0;
        std::uint32_t m_MatrixCount = 0;
    };
    struct AtomicCounterBuffer
    {
        std::int32_t m_BindPoint = -1;
        std::int32_t m_Size = 0;
    };
    struct BuiltinMatrixParamIndex
    {
        std::int32_t m_Index = -1;
        std::int16_t m_Rows = 0;
        std::int16_t m_Cols = 0;
        CbKey m_CbKey; // 0 when the matrix is not in a constant buffer
        std::uint8_t m_Flags = 0;
        bool IsValid() const { return m_Index >= 0; }
    };
    typedef dynamic_array<ValueParameter> ValueParameterArray;

    // The stand-in list form of a layout: one named, typed entry per parameter.
    enum EntryKind : std::int32_t
    {
        kValue,
        kTexture,
        kBuffer,
        kConstantBuffer,
        kUAV,
        kSampler,
    };
    struct Entry
    {
        core::string name;
        EntryKind kind = kValue;
        ShaderParamType type = kShaderParamFloat;
        std::int32_t index = -1;
        std::int32_t arraySize = 0;
        std::int32_t rowCount = 1;
        std::int32_t columnCount = 1;
    };

    explicit GpuProgramParameters(MemLabelId label = kMemDynamicArray);

    // ---- Building (the creating back end, one thread) ----
    // constantBuffer -1: the global list; structIndex -1: not a struct member. Otherwise the
    // value becomes a member (offset = index) of that struct of that constant buffer. names,
    // when given, receives the ordinary names the program reads. A parameter that does not
    // fit (bad list indices, an array size out of range, data past its constant buffer) is
    // logged and dropped.
    void AddVectorParam(const char* name, int index, int arraySize, ShaderParamType type, int dimension,
                        int constantBuffer, int structIndex, PropertyNamesSet* names);
    void AddMatrixParamWithFlags(const char* name, int index, int arraySize, ShaderParamType type, int rows,
                                 int columns, int constantBuffer, int structIndex, std::uint8_t flags,
                                 PropertyNamesSet* names);
    void AddMatrixParam(const char* name, int index, int arraySize, ShaderParamType type, int rows, int columns,
                        int constantBuffer, int structIndex, PropertyNamesSet* names)
    {
        AddMatrixParamWithFlags(name, index, arraySize, type, rows, columns, constantBuffer, structIndex,
                                kValueParamMatrix, names);
    }
    // Fills per-instance matrix entry (0-5); returns the kept-with-instance-matrices bit.
    bool RegisterBuiltinMatrixParam(int entry, int index, int rows, int columns, int constantBuffer,
                                    std::uint8_t flags);
    void AddTextureParam(const char* name, int index, int samplerIndex, bool multisampled, TextureDimension dimension,
                         PropertyNamesSet* names);
    void AddTextureParam(const TextureParameter& parameter);
    void AddUAVParam(const char* name, int index, int declaredIndex, PropertyNamesSet* names);
    void AddBufferParam(const char* name, int index, PropertyNamesSet* names, int value0 = -1, int value1 = -1);
    void AddSamplerParam(const GfxSamplerParam& sampler);
    // A uniform block; its kind follows from its name. The block's index, -1 when refused.
    int AddConstantBuffer(const char* name, std::uint32_t size, int bindIndex);
    // A struct (array) inside a constant buffer; its index in the block, -1 when refused.
    int AddStructParam(const char* name, int index, int arraySize, int structSize, int constantBuffer);
    void AddAtomicCounterBuffer(const AtomicCounterBuffer& buffer) { m_AtomicCounterBuffers.push_back(buffer); }
    // The list form: dispatches to the adders above.
    void AddEntry(const Entry& entry);

    // Sorts the value lists and computes their counts and the maximum prepared size.
    void UpdatePrepareValuesMaximumBufferSize();

    // ---- Reading ----
    const TextureParameter* FindTextureParam(Quellform::FastPropertyName name, TextureDimension dimension) const;
    // Every parameter as a named entry: values, textures, UAVs, buffers, samplers, blocks.
    dynamic_array<Entry> GetEntries() const;
    bool IsEmpty() const;

    std::uint32_t GetFloatCount() const { return m_FloatCount; }
    std::uint32_t GetVectorCount() const { return m_VectorCount; }
    std::uint32_t GetMatrixCount() const { return m_MatrixCount; }
    std::uint32_t GetMaxPreparedSize() const { return m_MaxPreparedSize; }
    const ValueParameterArray& GetValueParams() const { return m_ValueParams; }
    const dynamic_array<TextureParameter>& GetTextureParams() const { return m_TextureParams; }
    const dynamic_array<UAVParameter>& GetUAVParams() const { return m_UAVParams; }
    const dynamic_array<BufferParameter>& GetBufferParams() const { return m_BufferParams; }
    const dynamic_array<GfxSamplerParam>& GetSamplers() const { return m_Samplers; }
    const dynamic_array<ConstantBuffer>& GetConstantBuffers() const { return m_ConstantBuffers; }
    dynamic_array<ConstantBuffer>& GetConstantBuffers() { return m_ConstantBuffers; }
    dynamic_array<std::int32_t>& GetBackEndValues() { return m_BackEndValues; }
    const dynamic_array<AtomicCounterBuffer>& GetAtomicCounterBuffers() const { return m_AtomicCounterBuffers; }
    const BuiltinMatrixParamIndex& GetBuiltinMatrixParam(int entry) const { return m_BuiltinMatrixParams[entry]; }

    // ---- Preparation (any thread applying the program) ----
    // Appends the full prepared buffer; values come from the first sheet, then the second,
    // then the built-ins. With patch info, records a patch for every value that may change
    // before replay; missingTextures (when given) tells whether a texture was not found then.
    void PrepareValues(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                       dynamic_array<std::uint8_t>& buffer, std::uint64_t baseOffset = 0,
                       GfxPatchInfo* patchInfo = nullptr, bool* missingTextures = nullptr) const;
    // The same into out, which has room for GetMaxPreparedSize() bytes; returns the end of
    // what was written (baseOffset is out's position for the patches).
    std::uint8_t* PrepareValues(const ShaderPropertySheet* first, const ShaderPropertySheet* second, std::uint8_t* out,
                                std::uint64_t baseOffset, GfxPatchInfo* patchInfo, bool* missingTextures) const;
    // Appends a buffer of the same shape holding only what the override sheet sets.
    void PrepareOverridingValues(const ShaderPropertySheet& overrides, dynamic_array<std::uint8_t>& buffer) const;

private:
    void AddValueParam(const char* name, int index, int arraySize, ShaderParamType type, int rows, int columns,
                       int constantBuffer, int structIndex, std::uint8_t flags, PropertyNamesSet* names);
    static void SortAndCount(ValueParameterArray& params, std::uint32_t& floats, std::uint32_t& vectors,
                             std::uint32_t& matrices);

    std::uint32_t m_FloatCount = 0;
    std::uint32_t m_VectorCount = 0;
    std::uint32_t m_MatrixCount = 0;
    std::uint32_t m_MaxPreparedSize = 0;
    ValueParameterArray m_ValueParams;
    dynamic_array<TextureParameter> m_TextureParams;
    dynamic_array<UAVParameter> m_UAVParams;
    dynamic_array<BufferParameter> m_BufferParams;
    dynamic_array<GfxSamplerParam> m_Samplers;
    dynamic_array<ConstantBuffer> m_ConstantBuffers;
    dynamic_array<std::int32_t> m_BackEndValues;
    dynamic_array<AtomicCounterBuffer> m_AtomicCounterBuffers;
    BuiltinMatrixParamIndex m_BuiltinMatrixParams[6];
};

// Whether a constant-buffer name is one of the per-instance blocks ("PlenxInstancing...").
bool IsInstancingConstantBufferName(const char* name);
