/*
 * Implements building and reading of one program's parameter layout, plus the name set its shader
 * shares. The creating back end adds constant buffers first, then the structs inside them, then
 * the values, textures, buffers, UAVs and samplers that refer to them by index. Each adder checks
 * ranges first; a parameter that fails a check is logged through Refuse and dropped.
 * UpdatePrepareValuesMaximumBufferSize ends building: it sorts every value list, stores the float,
 * vector and matrix counts, and stores the byte size a prepared buffer can reach. The Entry list
 * converts a layout to named entries and back, and CreateGpuProgramOutput owns the one parameter
 * object it creates.
 */
#include "runtime/gfxdevice/GpuProgramParameters.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/gfxdevice/TexEnv.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>

// ---- Names set ------------------------------------------------------------------------

void PropertyNamesSet::Insert(std::int32_t name)
{
    // Negative names and names at or above kBuiltinVectorPropertyBit return before the lock is
    // taken, so built-in names never enter the set.
    if (name < 0 || name >= kBuiltinVectorPropertyBit)
        return;
    m_Lock.WriteLock();
    // Inserting at the lower bound keeps the array ascending for the binary search in Contains and
    // skips duplicates. Example: inserting 5 into {3, 9} lands before 9 and gives {3, 5, 9};
    // inserting 9 again finds 9 and changes nothing.
    std::int32_t* at = std::lower_bound(m_Names.begin(), m_Names.end(), name);
    if (at == m_Names.end() || *at != name)
        m_Names.insert(at, name);
    m_Lock.WriteUnlock();
}

bool PropertyNamesSet::Contains(std::int32_t name) const
{
    // A shared lock lets many readers run at once, while programs created on other threads take
    // the write lock to insert.
    m_Lock.ReadLock();
    const bool found = std::binary_search(m_Names.begin(), m_Names.end(), name);
    m_Lock.ReadUnlock();
    return found;
}

dynamic_array<std::int32_t> PropertyNamesSet::GetNames() const
{
    m_Lock.ReadLock();
    // The copy is made under the lock, so the caller can iterate it while other threads keep
    // inserting.
    dynamic_array<std::int32_t> copy(m_Names);
    m_Lock.ReadUnlock();
    return copy;
}

GpuParamLookupHooks& GetGpuParamLookupHooks()
{
    // A function-local static, built on first use; its entries stay null until the shader runtime
    // installs them.
    static GpuParamLookupHooks s_Hooks;
    return s_Hooks;
}

void GfxPatchInfo::Clear()
{
    for (int t = 0; t < GfxPatch::kTypeCount; ++t)
    {
        patches[t].clear();
        elementTotals[t] = 0;
    }
}

std::size_t GfxPatchInfo::GetPatchCount() const
{
    std::size_t n = 0;
    for (const dynamic_array<GfxPatch>& list : patches)
        n += list.size();
    return n;
}

bool IsInstancingConstantBufferName(const char* name)
{
    // Only the first 15 characters are compared, so any name that starts with the instancing
    // prefix counts, whatever follows it.
    return name != nullptr && std::strncmp(name, "PlenxInstancing", 15) == 0;
}

// ---- Building -------------------------------------------------------------------------

namespace
{
std::uint32_t ComponentBytes(ShaderParamType type)
{
    // Half and short components take 2 bytes; every other type, including values the enum does not
    // name, takes 4.
    return type == kShaderParamHalf || type == kShaderParamShort ? 2u : 4u;
}

void Refuse(const char* name, const char* why)
{
    // Only logs. Every caller returns right after, which is what drops the parameter.
    ErrorString(Format("GPU program parameter '%s' %s; parameter ignored.", name, why).c_str());
}

// Whether count elements of bytes each from offset lie inside a region of size bytes
// (elements packed as tightly as any layout packs them).
bool FitsInside(std::int64_t offset, std::int64_t bytes, std::int64_t count, std::int64_t size)
{
    // The arithmetic is 64-bit, so an array size up to 0xFFFF times 64 bytes cannot overflow.
    // Example: two 16-byte elements at offset 48 end at 80, which fits a region of 80 bytes but
    // not one of 64.
    return offset >= 0 && offset + bytes * count <= size;
}
} // namespace

GpuProgramParameters::GpuProgramParameters(MemLabelId label)
    : m_ValueParams(label), m_TextureParams(label), m_UAVParams(label), m_BufferParams(label), m_Samplers(label),
      m_ConstantBuffers(label), m_BackEndValues(label), m_AtomicCounterBuffers(label)
{
}

void GpuProgramParameters::AddVectorParam(const char* name, int index, int arraySize, ShaderParamType type,
                                          int dimension, int constantBuffer, int structIndex, PropertyNamesSet* names)
{
    // A vector is one row of dimension components with no flags, so it is never treated as a
    // matrix.
    AddValueParam(name, index, arraySize, type, 1, dimension, constantBuffer, structIndex, 0, names);
}

void GpuProgramParameters::AddMatrixParamWithFlags(const char* name, int index, int arraySize, ShaderParamType type,
                                                   int rows, int columns, int constantBuffer, int structIndex,
                                                   std::uint8_t flags, PropertyNamesSet* names)
{
    // The flags come from the caller as given; AddMatrixParam passes kValueParamMatrix.
    AddValueParam(name, index, arraySize, type, rows, columns, constantBuffer, structIndex, flags, names);
}

void GpuProgramParameters::AddValueParam(const char* name, int index, int arraySize, ShaderParamType type, int rows,
                                         int columns, int constantBuffer, int structIndex, std::uint8_t flags,
                                         PropertyNamesSet* names)
{
    // A null name becomes empty, so logging and the name lookup below always get a string.
    if (name == nullptr)
        name = "";
    // These checks run before any use of m_ConstantBuffers, so a bad block index never reaches the
    // array. The block must therefore be added before the values that refer to it.
    if (rows < 1 || rows > 4 || columns < 1 || columns > 4)
        return Refuse(name, Format("has %d by %d components, at most 4 by 4 are supported", rows, columns).c_str());
    if (arraySize < 0 || arraySize > kMaxArraySize)
        return Refuse(name, Format("has the array size %d", arraySize).c_str());
    if (constantBuffer < -1 || constantBuffer >= static_cast<int>(m_ConstantBuffers.size()))
        return Refuse(name, "refers to a constant buffer the program does not declare");

    Quellform::FastPropertyName id(name);
    // Example: a float 4 by 4 matrix is 4 * 4 * 4 = 64 bytes, and a half with 3 columns is 2 * 1 *
    // 3 = 6. An array size of 0 means one element.
    const std::int64_t elementBytes = static_cast<std::int64_t>(ComponentBytes(type)) * rows * columns;
    const std::int64_t count = arraySize > 0 ? arraySize : 1;

    // Struct members go onto their struct, not into a value list, and their offset is checked
    // against the struct's size rather than the buffer's.
    if (structIndex >= 0)
    {
        if (constantBuffer < 0 || structIndex >= static_cast<int>(m_ConstantBuffers[constantBuffer].m_StructParams.size()))
            return Refuse(name, "refers to a struct the program does not declare");
        StructParameter& owner = m_ConstantBuffers[constantBuffer].m_StructParams[structIndex];
        // Example: in a 32-byte struct, a float with 4 columns at offset 16 ends at 32 and fits;
        // at offset 20 it is refused.
        if (!FitsInside(index, elementBytes, count, owner.m_StructSize))
            return Refuse(name, Format("lies past the end of its struct '%s' (%d bytes)", owner.m_Name.GetName(),
                                       owner.m_StructSize)
                                    .c_str());
        StructMember member;
        member.m_Name = id;
        member.m_Offset = index;
        member.m_Type = type;
        member.m_RowCount = static_cast<std::uint8_t>(rows);
        member.m_ColCount = static_cast<std::uint8_t>(columns);
        owner.m_Members.push_back(member);
        if (names != nullptr)
            names->Insert(id.index);
        return;
    }

    // A global value (block -1) has no byte bound here, because its index is a uniform location,
    // not an offset.
    if (constantBuffer >= 0)
    {
        const ConstantBuffer& block = m_ConstantBuffers[constantBuffer];
        if (!FitsInside(index, elementBytes, count, block.m_Size))
            return Refuse(name, Format("lies past the end of its constant buffer '%s' (%u bytes)", block.m_Name.GetName(),
                                       block.m_Size)
                                    .c_str());
    }

    // Only matrix-flagged values are checked against the six per-instance matrices.
    // Object-to-world and world-to-object are kept only in the built-in slots; the other four are
    // also added as ordinary values.
    if ((flags & kValueParamMatrix) != 0)
    {
        int entry = -1;
        if (IsShaderInstanceMatrixParam(name, &entry) && entry >= 0 && entry < 6)
        {
            RegisterBuiltinMatrixParam(entry, index, rows, columns, constantBuffer, flags);
            if (entry == kShaderInstanceMatObjectToWorld || entry == kShaderInstanceMatWorldToObject)
                return;
        }
    }

    ValueParameterArray& list = constantBuffer >= 0 ? m_ConstantBuffers[constantBuffer].m_ValueParams : m_ValueParams;
    // The cap is 0xFFFF per list, because a record header packs the count and the position into 16
    // bits each and 0xFFFF is the block terminator.
    if (list.size() >= static_cast<std::size_t>(kMaxParamsPerList))
        return Refuse(name, "does not fit: the program declares too many values");
    ValueParameter param;
    param.m_Name = id;
    param.m_Index = index;
    param.m_ArraySize = arraySize;
    param.m_Type = type;
    param.m_RowCount = static_cast<std::uint8_t>(rows);
    param.m_ColCount = static_cast<std::uint8_t>(columns);
    param.m_Flags = flags;
    list.push_back(param);
    // Only a value that made it into a list or a struct adds its name; a refused value adds none.
    if (names != nullptr)
        names->Insert(id.index);
}

bool GpuProgramParameters::RegisterBuiltinMatrixParam(int entry, int index, int rows, int columns,
                                                      int constantBuffer, std::uint8_t flags)
{
    // An entry outside 0 to 5 changes no slot and returns false.
    if (entry < 0 || entry >= 6)
        return false;
    BuiltinMatrixParamIndex& slot = m_BuiltinMatrixParams[entry];
    slot.m_Index = index;
    slot.m_Rows = static_cast<std::int16_t>(rows);
    slot.m_Cols = static_cast<std::int16_t>(columns);
    // The key is reset first, so a slot reused for a matrix outside a constant buffer, or with a
    // bad block index, ends up with the empty key.
    slot.m_CbKey = CbKey();
    if (constantBuffer >= 0 && constantBuffer < static_cast<int>(m_ConstantBuffers.size()))
        slot.m_CbKey = CbKey(m_ConstantBuffers[constantBuffer].m_Name.index, m_ConstantBuffers[constantBuffer].m_Size);
    // Only the kept-with-instance-matrices bit is stored; the matrix bit is dropped.
    slot.m_Flags = static_cast<std::uint8_t>(flags & kValueParamKeptWithInstanceMatrices);
    return (flags & kValueParamKeptWithInstanceMatrices) != 0;
}

void GpuProgramParameters::AddTextureParam(const char* name, int index, int samplerIndex, bool multisampled,
                                           TextureDimension dimension, PropertyNamesSet* names)
{
    TextureParameter param;
    param.m_Name.Init(name != nullptr ? name : "");
    param.m_Index = index;
    param.m_SamplerIndex = samplerIndex;
    param.m_MultiSampled = multisampled ? 1 : 0;
    param.m_Dim = dimension;
    AddTextureParam(param);
    if (names != nullptr)
        names->Insert(param.m_Name.index);
}

void GpuProgramParameters::AddTextureParam(const TextureParameter& parameter)
{
    // The same 0xFFFF cap as the value lists.
    if (m_TextureParams.size() >= static_cast<std::size_t>(kMaxParamsPerList))
        return Refuse(parameter.m_Name.GetName(), "does not fit: the program declares too many textures");
    m_TextureParams.push_back(parameter);
}

void GpuProgramParameters::AddUAVParam(const char* name, int index, int declaredIndex, PropertyNamesSet* names)
{
    UAVParameter param;
    param.m_Name.Init(name != nullptr ? name : "");
    param.m_Index = index;
    param.m_OriginalIndex = declaredIndex;
    m_UAVParams.push_back(param);
    if (names != nullptr)
        names->Insert(param.m_Name.index);
}

void GpuProgramParameters::AddBufferParam(const char* name, int index, PropertyNamesSet* names, int value0, int value1)
{
    BufferParameter param;
    param.m_Name.Init(name != nullptr ? name : "");
    param.m_Index = index;
    param.m_BackEndValue0 = value0;
    param.m_BackEndValue1 = value1;
    // The record is filled before the check, so the refusal can log the name it was given.
    if (m_BufferParams.size() >= static_cast<std::size_t>(kMaxParamsPerList))
        return Refuse(param.m_Name.GetName(), "does not fit: the program declares too many buffers");
    m_BufferParams.push_back(param);
    if (names != nullptr)
        names->Insert(param.m_Name.index);
}

void GpuProgramParameters::AddSamplerParam(const GfxSamplerParam& sampler)
{
    m_Samplers.push_back(sampler);
}

int GpuProgramParameters::AddConstantBuffer(const char* name, std::uint32_t size, int bindIndex)
{
    if (name == nullptr)
        name = "";
    // An oversized block is not added, so the indices of the blocks after it stay consecutive, and
    // the caller gets -1.
    if (size > CbKey::kMaxCbSize)
    {
        ErrorString(Format("Constant buffer '%s' of %u bytes is larger than %u bytes; buffer ignored.", name, size,
                           CbKey::kMaxCbSize)
                        .c_str());
        return -1;
    }
    ConstantBuffer block;
    block.m_Name.Init(name);
    block.m_Size = size;
    block.m_BindIndex = bindIndex;
    // The kind comes from the name alone: the instancing prefix, or exactly the stereo name; every
    // other name stays ordinary. The size computation reserves only a fixed word for the two
    // special kinds.
    if (IsInstancingConstantBufferName(name))
        block.m_Kind = kCBInstancing;
    else if (std::strcmp(name, "PlenxStereoGlobals") == 0)
        block.m_Kind = kCBStereoGlobals;
    m_ConstantBuffers.push_back(std::move(block));
    // The returned position is the constantBuffer argument that values and structs use to refer to
    // this block.
    return static_cast<int>(m_ConstantBuffers.size()) - 1;
}

int GpuProgramParameters::AddStructParam(const char* name, int index, int arraySize, int structSize,
                                         int constantBuffer)
{
    if (name == nullptr)
        name = "";
    if (constantBuffer < 0 || constantBuffer >= static_cast<int>(m_ConstantBuffers.size()))
    {
        Refuse(name, "refers to a constant buffer the program does not declare");
        return -1;
    }
    ConstantBuffer& block = m_ConstantBuffers[constantBuffer];
    // Example: 3 structs of 48 bytes at offset 64 need 64 + 144 = 208 bytes in the block. A struct
    // size of zero or less is refused.
    if (structSize <= 0 || arraySize < 0 || arraySize > kMaxArraySize ||
        !FitsInside(index, structSize, arraySize > 0 ? arraySize : 1, block.m_Size))
    {
        Refuse(name, Format("lies past the end of its constant buffer '%s' (%u bytes)", block.m_Name.GetName(),
                            block.m_Size)
                         .c_str());
        return -1;
    }
    StructParameter param;
    param.m_Name.Init(name);
    param.m_Index = index;
    param.m_ArraySize = arraySize;
    param.m_StructSize = structSize;
    block.m_StructParams.push_back(std::move(param));
    // The returned position is the structIndex that the struct's members pass when they are added.
    return static_cast<int>(block.m_StructParams.size()) - 1;
}

void GpuProgramParameters::AddEntry(const Entry& entry)
{
    const char* name = entry.name.c_str();
    switch (entry.kind)
    {
    case kValue:
        // Only a row count above 1 makes a matrix; a single-row entry becomes a vector of
        // columnCount components.
        if (entry.rowCount > 1)
            AddMatrixParam(name, entry.index, entry.arraySize, entry.type, entry.rowCount, entry.columnCount, -1, -1,
                           nullptr);
        else
            AddVectorParam(name, entry.index, entry.arraySize, entry.type, entry.columnCount, -1, -1, nullptr);
        break;
    case kTexture:
        // A texture from the list form gets no sampler, no multisampling and any dimension.
        AddTextureParam(name, entry.index, -1, false, kTexDimAny, nullptr);
        break;
    case kBuffer:
        AddBufferParam(name, entry.index, nullptr);
        break;
    case kConstantBuffer:
        (void)AddConstantBuffer(name, static_cast<std::uint32_t>(entry.arraySize > 0 ? entry.arraySize : 0),
                                entry.index);
        break;
    case kUAV:
        AddUAVParam(name, entry.index, entry.index, nullptr);
        break;
    case kSampler:
    {
        // Only the bind point travels in an entry, so the sampler state stays at its default of 0.
        GfxSamplerParam sampler;
        sampler.bindPoint = entry.index;
        AddSamplerParam(sampler);
        break;
    }
    }
}

void GpuProgramParameters::SortAndCount(ValueParameterArray& params, std::uint32_t& floats, std::uint32_t& vectors,
                                        std::uint32_t& matrices)
{
    // Rows, then columns, then plain values before matrices: floats, vectors, matrices.
    std::stable_sort(params.begin(), params.end(), [](const ValueParameter& a, const ValueParameter& b) {
        // A stable sort, so parameters of the same shape keep the order in which they were
        // declared.
        if (a.m_RowCount != b.m_RowCount)
            return a.m_RowCount < b.m_RowCount;
        if (a.m_ColCount != b.m_ColCount)
            return a.m_ColCount < b.m_ColCount;
        return !a.IsMatrix() && b.IsMatrix();
    });
    std::size_t i = 0;
    const std::size_t n = params.size();
    // The counting depends on the sort order. Example: shapes 1x4, 1x1, a 4x4 matrix and 1x1 sort
    // to 1x1, 1x1, 1x4, 4x4, giving floats 2, vectors 1 and matrices 1.
    while (i < n && params[i].m_ColCount == 1 && params[i].m_RowCount == 1)
        ++i;
    floats = static_cast<std::uint32_t>(i);
    while (i < n && !params[i].IsMatrix())
        ++i;
    vectors = static_cast<std::uint32_t>(i) - floats;
    matrices = static_cast<std::uint32_t>(n - i);
}

namespace
{
std::uint64_t ValueBlockSize(const GpuProgramParameters::ValueParameterArray& params, std::uint32_t floats,
                             std::uint32_t vectors)
{
    // The size starts at 4 for the terminator. Each record adds a 4-byte header plus its elements,
    // reserving 16 bytes per vector and 64 per matrix whatever the real size. Example: a float
    // array of 3, one float, one vector and one matrix give 4 + 16 + 8 + 20 + 68 = 116.
    std::uint64_t size = 4;
    for (std::size_t i = 0; i < params.size(); ++i)
    {
        const std::uint64_t element = i < floats ? 4 : i < floats + vectors ? 16 : 64;
        size += 4 + element * static_cast<std::uint64_t>(params[i].GetElementCount());
    }
    return size;
}
} // namespace

void GpuProgramParameters::UpdatePrepareValuesMaximumBufferSize()
{
    SortAndCount(m_ValueParams, m_FloatCount, m_VectorCount, m_MatrixCount);
    std::uint64_t size = ValueBlockSize(m_ValueParams, m_FloatCount, m_VectorCount);
    for (ConstantBuffer& block : m_ConstantBuffers)
    {
        SortAndCount(block.m_ValueParams, block.m_FloatCount, block.m_VectorCount, block.m_MatrixCount);
        // Instancing and stereo blocks reserve only 4 bytes, whatever values they declare.
        if (block.m_Kind == kCBInstancing || block.m_Kind == kCBStereoGlobals)
            size += 4;
        else
            size += ValueBlockSize(block.m_ValueParams, block.m_FloatCount, block.m_VectorCount);
    }
    // The 12 bytes cover the texture count, the buffer terminator and the sampler count of the
    // prepared format.
    size += 16 * static_cast<std::uint64_t>(m_TextureParams.size()) + 20 * static_cast<std::uint64_t>(m_BufferParams.size()) +
            8 * static_cast<std::uint64_t>(m_Samplers.size()) + 12;
    // Past 32 bits, every value list is emptied and the size is computed again. The second pass
    // counts only terminators, textures, buffers and samplers.
    if (size > 0xFFFFFFFFu)
    {
        // Only a corrupt program declares this much; preparing it would fail anyway.
        ErrorString(Format("GPU program parameters need %llu bytes per application; values are not prepared.",
                           static_cast<unsigned long long>(size))
                        .c_str());
        m_ValueParams.clear();
        for (ConstantBuffer& block : m_ConstantBuffers)
            block.m_ValueParams.clear();
        return UpdatePrepareValuesMaximumBufferSize();
    }
    // Callers size the prepared buffer by this value once, so nothing reallocates while it is
    // written.
    m_MaxPreparedSize = static_cast<std::uint32_t>(size);
}

// ---- Reading --------------------------------------------------------------------------

const GpuProgramParameters::TextureParameter* GpuProgramParameters::FindTextureParam(Quellform::FastPropertyName name,
                                                                                     TextureDimension dimension) const
{
    // A linear search that needs both the name and the dimension to match, so the same name with
    // another dimension is not found.
    for (const TextureParameter& param : m_TextureParams)
        if (param.m_Name == name && param.m_Dim == dimension)
            return &param;
    return nullptr;
}

bool GpuProgramParameters::IsEmpty() const
{
    // Atomic counter buffers and the built-in matrix slots are not checked.
    return m_ValueParams.empty() && m_TextureParams.empty() && m_UAVParams.empty() && m_BufferParams.empty() &&
           m_Samplers.empty() && m_ConstantBuffers.empty();
}

dynamic_array<GpuProgramParameters::Entry> GpuProgramParameters::GetEntries() const
{
    dynamic_array<Entry> entries;
    auto addValue = [&entries](const ValueParameter& p) {
        Entry e;
        e.name = p.m_Name.GetName();
        e.kind = kValue;
        e.type = p.m_Type;
        e.index = p.m_Index;
        e.arraySize = p.m_ArraySize;
        e.rowCount = p.m_RowCount;
        e.columnCount = p.m_ColCount;
        entries.push_back(e);
    };
    auto addNamed = [&entries](Quellform::FastPropertyName name, EntryKind kind, int index, int arraySize) {
        Entry e;
        e.name = name.GetName();
        e.kind = kind;
        e.index = index;
        e.arraySize = arraySize;
        entries.push_back(e);
    };
    for (const ValueParameter& p : m_ValueParams)
        addValue(p);
    for (const TextureParameter& p : m_TextureParams)
        addNamed(p.m_Name, kTexture, p.m_Index, 0);
    for (const UAVParameter& p : m_UAVParams)
        addNamed(p.m_Name, kUAV, p.m_Index, 0);
    for (const BufferParameter& p : m_BufferParams)
        addNamed(p.m_Name, kBuffer, p.m_Index, 0);
    // Sampler entries have no name and carry only the bind point; the sampler state word is lost.
    for (const GfxSamplerParam& s : m_Samplers)
    {
        Entry e;
        e.kind = kSampler;
        e.index = s.bindPoint;
        entries.push_back(e);
    }
    // Each block's entry is followed by its own values, with their byte offsets as index. Struct
    // parameters and their members are not listed.
    for (const ConstantBuffer& block : m_ConstantBuffers)
    {
        addNamed(block.m_Name, kConstantBuffer, block.m_BindIndex, static_cast<int>(block.m_Size));
        for (const ValueParameter& p : block.m_ValueParams)
            addValue(p);
    }
    return entries;
}

// ---- Creation output ------------------------------------------------------------------

CreateGpuProgramOutput::~CreateGpuProgramOutput()
{
    // Freed with the same label CreateParams allocates it with.
    if (m_Params != nullptr)
        plx_delete(m_Params, kMemDynamicArray);
}

GpuProgramParameters* CreateGpuProgramOutput::CreateParams()
{
    // A second call frees the previous object, so any pointer returned before is no longer valid.
    if (m_Params != nullptr)
        plx_delete(m_Params, kMemDynamicArray);
    m_Params = PLX_NEW(GpuProgramParameters, kMemDynamicArray)(kMemDynamicArray);
    return m_Params;
}
