// Packing property values into the prepared buffer of a program (the format is described in
// GpuProgramParameters.h). Two preparers share the block writer: the full one looks every
// parameter up and writes them all, the overriding one writes only what a per-draw sheet sets.
#include "runtime/gfxdevice/GpuProgramParameters.h"

#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/BuiltinShaderParamValues.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/gfxdevice/TexEnv.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector4f.h"

#include <algorithm>
#include <cstring>

namespace
{
// Packs a program's parameters into a byte buffer in one of two ways. PrepareValues uses
// FullParameterPreparer, which resolves every value, texture and buffer through the lookup hooks,
// or through FindInSheets when no hook is set. While doing so it records patches for values whose
// source can change before replay. PrepareOverridingValues uses OverridingParameterPreparer, which
// writes records only for what the override sheet holds. Both write the global value block first
// through PrepareAllValueBlocks, then one block per constant buffer, then texture records, buffer
// records and samplers. The buffer is first grown by m_MaxPreparedSize and then trimmed to where
// the Writer cursor stopped.
typedef GpuProgramParameters::ValueParameter ValueParameter;


// The two sheets alone: what preparation reads before the shader runtime installs its resolver.
GpuParamLocation FindInSheets(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                              Quellform::FastPropertyName name, ShaderPropertySheet::PropertyType type)
{
    // The array order is the search order, so the first sheet wins when both sheets hold the name.
    const ShaderPropertySheet* sheets[2] = {first, second};
    for (int s = 0; s < 2; ++s)
    {
        // Either sheet may be null; a null sheet is simply not searched.
        if (sheets[s] == nullptr)
            continue;
        const int i = sheets[s]->FindPropertyIndex(name, type);
        if (i >= 0)
        {
            GpuParamLocation at;
            at.value = sheets[s]->GetValuePtr(i);
            // The location keeps the property's offset taken from its descriptor, not the index i.
            at.sourceIndex = static_cast<std::int32_t>(ShaderPropertySheet::GetOffset(sheets[s]->GetDescriptor(i)));
            at.arraySize = static_cast<std::uint32_t>(sheets[s]->GetArraySizeAt(i));
            // The loop counter doubles as the source, so a hit in the first sheet becomes Source 0
            // and a hit in the second becomes Source 1.
            at.source = static_cast<GpuParamLocation::Source>(s);
            return at;
        }
    }
    GpuParamLocation at;
    // An ordinary name that neither sheet holds is kNotFound when the name is valid, which makes
    // it patchable, and kUnset when it is not.
    if (!name.IsBuiltin())
    {
        at.source = name.IsValid() ? GpuParamLocation::kNotFound : GpuParamLocation::kUnset;
        return at;
    }
    const GfxDevice* device = GetUncheckedGfxDevice();
    // Without a device, a built-in name comes back as a default location with no source set.
    if (device == nullptr)
        return at;
    const BuiltinShaderParamValues& values = device->GetBuiltinParamValues();
    // The top two bits of the index select the built-in family and the low 30 bits give the number
    // within it.
    const std::uint32_t kind = static_cast<std::uint32_t>(name.index) & 0xC0000000u;
    const int number = static_cast<int>(static_cast<std::uint32_t>(name.index) & 0x3FFFFFFFu);
    // The family must match the requested property type and the number must be within that
    // family's count; otherwise the default location is returned.
    if (kind == static_cast<std::uint32_t>(kBuiltinVectorPropertyBit) && type == ShaderPropertySheet::kVector &&
        number < kShaderVecBuiltinCount)
    {
        at.value = &values.GetVectorParam(static_cast<BuiltinShaderVectorParam>(number));
        at.arraySize = static_cast<std::uint32_t>(GetBuiltinVectorParamArraySize(static_cast<BuiltinShaderVectorParam>(number)));
    }
    else if (kind == static_cast<std::uint32_t>(kBuiltinMatrixPropertyBit) && type == ShaderPropertySheet::kMatrix &&
             number < kShaderMatBuiltinCount)
    {
        at.value = &values.GetMatrixParam(static_cast<BuiltinShaderMatrixParam>(number));
        at.arraySize = static_cast<std::uint32_t>(GetBuiltinMatrixParamArraySize(static_cast<BuiltinShaderMatrixParam>(number)));
    }
    else if (kind == static_cast<std::uint32_t>(kBuiltinTexEnvPropertyBit) && type == ShaderPropertySheet::kTexture &&
             number < kShaderTexEnvBuiltinCount)
    {
        at.value = &values.GetTexEnvParam(number);
        at.arraySize = 1;
    }
    else
        return at;
    // For built-ins, sourceIndex holds the built-in number rather than a sheet offset.
    at.sourceIndex = number;
    at.source = GpuParamLocation::kBuiltin;
    return at;
}

// Values of the global sheet, the built-ins and values nobody set may change before a
// recorded list is replayed; the material's own values are fixed into the recording.
bool NeedsPatch(GpuParamLocation::Source source)
{
    // kFirstSheet and kUnset are left out, so those records are never patched.
    return source == GpuParamLocation::kSecondSheet || source == GpuParamLocation::kBuiltin ||
           source == GpuParamLocation::kNotFound;
}

// Writes through a bare cursor with no bounds check, so the caller must reserve enough room first.
// memcpy lets values land at unaligned addresses.
struct Writer
{
    std::uint8_t* p;
    void U32(std::uint32_t v)
    {
        std::memcpy(p, &v, 4);
        p += 4;
    }
    void Bytes(const void* src, std::size_t n)
    {
        std::memcpy(p, src, n);
        p += n;
    }
    void Zeros(std::size_t n)
    {
        std::memset(p, 0, n);
        p += n;
    }
};

// Holds the state for one full preparation: the two sheets, where the output starts, and the
// optional patch list. It also keeps a per-section hint so searches resume where the last hit left
// off.
class FullParameterPreparer
{
public:
    // m_Getters holds the float, vector and matrix hooks in that order, so it can be indexed
    // directly by Section.
    FullParameterPreparer(const ShaderPropertySheet* first, const ShaderPropertySheet* second, std::uint8_t* base,
                          std::uint64_t baseOffset, GfxPatchInfo* patches)
        : m_First(first), m_Second(second), m_Base(base), m_BaseOffset(baseOffset), m_Patches(patches),
          m_Hooks(GetGpuParamLookupHooks()), m_Getters{m_Hooks.getFloat, m_Hooks.getVector, m_Hooks.getMatrix}
    {
    }

    // Consecutive parameters are usually consecutive properties of the material's sheet (both
    // follow the shader's declarations), so each section first tries the property after its
    // last hit. An ordinary name the first sheet holds resolves there under every resolver's
    // rules; everything else goes to the resolver without the first sheet, already searched.
    template <int Section> GpuParamLocation Find(const ValueParameter& param)
    {
        // Section doubles as the property type: 0 is float, 1 is vector, 2 is matrix.
        constexpr ShaderPropertySheet::PropertyType kType = static_cast<ShaderPropertySheet::PropertyType>(Section);
        const Quellform::FastPropertyName name = param.m_Name;
        const ShaderPropertySheet* first = m_First;
        if (first != nullptr && name.IsValid() && !name.IsBuiltin())
        {
            // Example: parameters a, b and c at sheet indices 4, 5 and 6. The hit on a at 4 leaves
            // the hint at 5, which matches b by index without a search. A mismatch or an
            // out-of-range hint falls back to FindPropertyIndex.
            int i = m_Hints[Section];
            if (i < 0 || i >= first->GetRangeEnd(kType) || first->GetName(i).index != name.index)
                i = first->FindPropertyIndex(name, kType);
            if (i >= 0)
            {
                m_Hints[Section] = i + 1;
                const std::uint32_t desc = first->GetDescriptor(i);
                GpuParamLocation at;
                at.value = first->GetValuePtr(i);
                at.sourceIndex = static_cast<std::int32_t>(ShaderPropertySheet::GetOffset(desc));
                at.arraySize = static_cast<std::uint32_t>(ShaderPropertySheet::GetArraySize(desc));
                at.source = GpuParamLocation::kFirstSheet;
                return at;
            }
            // Clearing first keeps the resolver from searching the first sheet again. Built-in and
            // invalid names skip this block and keep the first sheet.
            first = nullptr;
        }
        // A hook for this section takes precedence over the plain sheet search.
        if (m_Getters[Section] != nullptr)
            return m_Getters[Section](first, m_Second, name);
        return FindInSheets(first, m_Second, name, kType);
    }

    // One record: header, the elements available, zeros for the rest.
    template <int Section> void Value(Writer& out, const ValueParameter& param, std::uint32_t position)
    {
        constexpr std::size_t kElementBytes = Section == 0 ? sizeof(float) : Section == 1 ? sizeof(Vector4f)
                                                                                           : sizeof(Matrix4x4f);
        const GpuParamLocation at = Find<Section>(param);
        const std::uint32_t n = static_cast<std::uint32_t>(param.GetElementCount());
        // Example: a parameter declaring 4 vectors whose source holds an array of 2 copies 2 and
        // zero-fills 2. No value at all means every element is zero-filled.
        const std::uint32_t available = at.value != nullptr ? std::min(n, at.arraySize) : 0;
        // The header puts the declared element count in the high 16 bits and the position in the
        // low 16. For example, n=3 at position 7 gives 0x00030007.
        out.U32(n << 16 | position);
        // The data offset is taken after the header, so a patch points at the element data. It is
        // given in the caller's coordinates, baseOffset plus the distance from m_Base.
        const std::uint64_t dataPosition = m_BaseOffset + static_cast<std::uint64_t>(out.p - m_Base);
        if (available == 1)
            out.Bytes(at.value, kElementBytes); // a fixed-size copy for the common single value
        else if (available > 0)
            out.Bytes(at.value, available * kElementBytes);
        if (available < n)
            out.Zeros((n - available) * kElementBytes);
        if (m_Patches != nullptr && NeedsPatch(at.source))
        {
            GfxPatch patch;
            patch.bufferOffset = dataPosition;
            patch.nameIndex = param.m_Name.index;
            // Not-found values carry sourceIndex -1. elementsAvailable is at least 1 even when
            // nothing was copied, while elementsWritten is the full declared count.
            patch.sourceIndex = at.source == GpuParamLocation::kNotFound ? -1 : at.sourceIndex;
            patch.elementsAvailable = static_cast<std::uint16_t>(std::max<std::uint32_t>(available, 1));
            patch.elementsWritten = static_cast<std::uint16_t>(n);
            m_Patches->patches[Section].push_back(patch);
            m_Patches->elementTotals[Section] += n;
        }
    }

    void ConstantBufferOfKind(Writer& out, const GpuProgramParameters::ConstantBuffer& block, bool& handled)
    {
        // Every constant buffer that is not ordinary is written as a bare terminator, so its
        // parameters get no records here.
        handled = block.m_Kind != GpuProgramParameters::kCBOrdinary;
        if (handled)
            out.U32(GpuProgramParameters::kValueBlockTerminator);
    }

    void Texture(Writer& out, const GpuProgramParameters::TextureParameter& param, bool& missing)
    {
        GpuParamLocation at;
        // When nothing resolves, the record is built from this empty environment, which carries
        // only the required dimension.
        Quellform::TexEnv fallback;
        fallback.requiredDimension = param.m_Dim;
        if (m_Hooks.getTexEnv != nullptr)
            at = m_Hooks.getTexEnv(m_First, m_Second, param.m_Name, param.m_Dim, param.m_MultiSampled != 0);
        else
            at = FindInSheets(m_First, m_Second, param.m_Name, ShaderPropertySheet::kTexture);
        const Quellform::TexEnv* env = at.value != nullptr ? static_cast<const Quellform::TexEnv*>(at.value) : &fallback;
        if (m_Patches != nullptr)
        {
            // Only second-sheet and built-in textures are patched. A not-found texture is not
            // patched but sets missing, and only when patches are being collected.
            if (at.source == GpuParamLocation::kSecondSheet || at.source == GpuParamLocation::kBuiltin)
            {
                GfxPatch patch;
                patch.bufferOffset = m_BaseOffset + static_cast<std::uint64_t>(out.p - m_Base);
                // A built-in texture's patch name is rebuilt with the top two bits set above its
                // built-in number; any other texture keeps its property name index.
                patch.nameIndex = at.source == GpuParamLocation::kBuiltin
                                      ? static_cast<std::int32_t>(0xC0000000u | static_cast<std::uint32_t>(at.sourceIndex))
                                      : param.m_Name.index;
                patch.sourceIndex = at.sourceIndex;
                patch.textureIndex = static_cast<std::uint32_t>(param.m_Index);
                patch.samplerIndex = static_cast<std::uint16_t>(param.m_SamplerIndex);
                patch.elementsAvailable = 1;
                patch.elementsWritten = 1;
                m_Patches->patches[GfxPatch::kTypeTexture].push_back(patch);
                m_Patches->elementTotals[GfxPatch::kTypeTexture] += 1;
            }
            else if (at.source == GpuParamLocation::kNotFound)
                missing = true;
        }
        GfxTextureParam record;
        std::memset(static_cast<void*>(&record), 0, sizeof(record));
        PrepareGpuTextureParam(*env, param.m_Index, param.m_SamplerIndex, param.m_MultiSampled != 0, &record);
        out.Bytes(&record, sizeof(record));
    }

    void Buffer(Writer& out, const GpuProgramParameters::BufferParameter& /*param*/, std::uint32_t position,
                Quellform::FastPropertyName name)
    {
        GpuParamLocation at = m_Hooks.getComputeBuffer != nullptr
                                  ? m_Hooks.getComputeBuffer(m_First, m_Second, name)
                                  : FindInSheets(m_First, m_Second, name, ShaderPropertySheet::kBuffer);
        // When nothing is found, the default-constructed ID is written.
        ComputeBufferID id;
        if (at.value != nullptr)
            id = *static_cast<const ComputeBufferID*>(at.value);
        out.U32(position);
        if (m_Patches != nullptr && NeedsPatch(at.source))
        {
            GfxPatch patch;
            // The offset is taken after the position word, so the patch points at the ID word.
            patch.bufferOffset = m_BaseOffset + static_cast<std::uint64_t>(out.p - m_Base);
            patch.nameIndex = name.index;
            patch.sourceIndex = at.source == GpuParamLocation::kNotFound ? -1 : at.sourceIndex;
            patch.elementsAvailable = 1;
            patch.elementsWritten = 1;
            m_Patches->patches[GfxPatch::kTypeBuffer].push_back(patch);
            m_Patches->elementTotals[GfxPatch::kTypeBuffer] += 1;
        }
        out.U32(id.m_ID);
    }

private:
    const ShaderPropertySheet* m_First;
    const ShaderPropertySheet* m_Second;
    std::uint8_t* m_Base;
    std::uint64_t m_BaseOffset;
    GfxPatchInfo* m_Patches;
    const GpuParamLookupHooks& m_Hooks;
    GpuParamLocation (*m_Getters[3])(const ShaderPropertySheet*, const ShaderPropertySheet*, Quellform::FastPropertyName);
    // Resume points per section; -1 means there is no hint yet.
    int m_Hints[3] = {-1, -1, -1};
};

// Writes a value record only for properties the override sheet holds. Absent parameters produce no
// record at all, so a reader must place values by the position in each header.
class OverridingParameterPreparer
{
public:
    explicit OverridingParameterPreparer(const ShaderPropertySheet& overrides) : m_Sheet(overrides) {}

    template <int Section> void Value(Writer& out, const ValueParameter& param, std::uint32_t position)
    {
        constexpr std::size_t kElementBytes = Section == 0 ? sizeof(float) : Section == 1 ? sizeof(Vector4f)
                                                                                           : sizeof(Matrix4x4f);
        const int i = m_Sheet.FindPropertyIndex(param.m_Name, static_cast<ShaderPropertySheet::PropertyType>(Section));
        if (i < 0)
            return;
        // The count is capped by both the sheet's array size and the declared count. Unlike the
        // full preparer, nothing is zero-filled.
        const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(m_Sheet.GetArraySizeAt(i)),
                                                        static_cast<std::uint32_t>(param.GetElementCount()));
        out.U32(n << 16 | position);
        out.Bytes(m_Sheet.GetValuePtr(i), n * kElementBytes);
    }

    void ConstantBufferOfKind(Writer& out, const GpuProgramParameters::ConstantBuffer& block, bool& handled)
    {
        // Only stereo-globals constant buffers are reduced to a terminator; every other block goes
        // through the override sheet.
        handled = block.m_Kind == GpuProgramParameters::kCBStereoGlobals;
        if (handled)
            out.U32(GpuProgramParameters::kValueBlockTerminator);
    }

private:
    const ShaderPropertySheet& m_Sheet;
};

// Parameters sit in one array with floats first, then vectors, then matrices. position runs across
// all three runs, so it serves both as the array index and as the header position.
template <class Preparer>
void PrepareValueParameters(const GpuProgramParameters::ValueParameterArray& params, std::uint32_t floats,
                            std::uint32_t vectors, std::uint32_t matrices, Writer& out, Preparer& preparer)
{
    const ValueParameter* p = params.data();
    std::uint32_t position = 0;
    for (std::uint32_t i = 0; i < floats; ++i, ++position)
        preparer.template Value<0>(out, p[position], position);
    for (std::uint32_t i = 0; i < vectors; ++i, ++position)
        preparer.template Value<1>(out, p[position], position);
    for (std::uint32_t i = 0; i < matrices; ++i, ++position)
        preparer.template Value<2>(out, p[position], position);
    out.U32(GpuProgramParameters::kValueBlockTerminator);
}

template <class Preparer>
void PrepareAllValueBlocks(const GpuProgramParameters& layout, Writer& out, Preparer& preparer)
{
    PrepareValueParameters(layout.GetValueParams(), layout.GetFloatCount(), layout.GetVectorCount(),
                           layout.GetMatrixCount(), out, preparer);
    // Each constant buffer writes its own block with its own parameter array, so positions start
    // again at 0.
    for (const GpuProgramParameters::ConstantBuffer& block : layout.GetConstantBuffers())
    {
        bool handled = false;
        preparer.ConstantBufferOfKind(out, block, handled);
        if (!handled)
            PrepareValueParameters(block.m_ValueParams, block.m_FloatCount, block.m_VectorCount, block.m_MatrixCount,
                                   out, preparer);
    }
}
} // namespace

// Without the resolver a texture's record binds the texture found, as it is (no default
// textures here).
void PrepareGpuTextureParam(const Quellform::TexEnv& env, int textureIndex, int samplerIndex, bool multisampled,
                            GfxTextureParam* out)
{
    // With a hook set, the hook fills the whole record; otherwise only the indices, the
    // multisample flag and the texture ID are set and the rest stays zero.
    std::memset(static_cast<void*>(out), 0, sizeof(*out));
    const GpuParamLookupHooks& hooks = GetGpuParamLookupHooks();
    if (hooks.prepareTexture != nullptr)
        return hooks.prepareTexture(env, textureIndex, samplerIndex, multisampled, out);
    out->textureIndex = textureIndex;
    out->samplerIndex = samplerIndex;
    out->multisampled = multisampled;
    out->texture = env.textureID;
}

void GpuProgramParameters::PrepareValues(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                                         dynamic_array<std::uint8_t>& buffer, std::uint64_t baseOffset,
                                         GfxPatchInfo* patchInfo, bool* missingTextures) const
{
    // The new data is appended after whatever the buffer already holds.
    const std::size_t start = buffer.size();
    // Growing by the worst-case size first means the unchecked Writer cannot run past the end. The
    // pointer is taken only after this resize, and the buffer is trimmed to the real end
    // afterwards.
    buffer.resize_uninitialized(start + m_MaxPreparedSize, kDoubleOnResize);
    const std::uint8_t* end =
        PrepareValues(first, second, buffer.data() + start, baseOffset, patchInfo, missingTextures);
    buffer.resize_uninitialized(static_cast<std::size_t>(end - buffer.data()));
}

std::uint8_t* GpuProgramParameters::PrepareValues(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                                                  std::uint8_t* buffer, std::uint64_t baseOffset,
                                                  GfxPatchInfo* patchInfo, bool* missingTextures) const
{
    // The same pointer serves as m_Base, so patch offsets equal baseOffset plus the bytes written
    // for this program.
    Writer out{buffer};
    FullParameterPreparer preparer(first, second, buffer, baseOffset, patchInfo);
    PrepareAllValueBlocks(*this, out, preparer);

    bool missing = false;
    // Textures are written as a count followed by fixed-size records. Buffers, by contrast, are
    // index/ID pairs with no count, ended by 0xFFFFFFFF.
    out.U32(static_cast<std::uint32_t>(m_TextureParams.size()));
    for (const TextureParameter& param : m_TextureParams)
        preparer.Texture(out, param, missing);
    for (std::size_t i = 0; i < m_BufferParams.size(); ++i)
        preparer.Buffer(out, m_BufferParams[i], static_cast<std::uint32_t>(i), m_BufferParams[i].m_Name);
    out.U32(0xFFFFFFFFu);
    // Samplers are written as a count followed by a raw copy of the sampler array.
    out.U32(static_cast<std::uint32_t>(m_Samplers.size()));
    if (!m_Samplers.empty())
        out.Bytes(m_Samplers.data(), m_Samplers.size() * sizeof(GfxSamplerParam));

    // This can only be true when patchInfo was given, since missing is set only inside the patch
    // branch.
    if (missingTextures != nullptr)
        *missingTextures = missing;
    return out.p;
}

void GpuProgramParameters::PrepareOverridingValues(const ShaderPropertySheet& overrides,
                                                   dynamic_array<std::uint8_t>& buffer) const
{
    const std::size_t start = buffer.size();
    buffer.resize_uninitialized(start + m_MaxPreparedSize, kDoubleOnResize);
    Writer out{buffer.data() + start};
    OverridingParameterPreparer preparer(overrides);
    PrepareAllValueBlocks(*this, out, preparer);

    // Textures: only those the sheet binds with a texture of a dimension the parameter takes.
    std::uint8_t* countAt = out.p;
    out.U32(0);
    std::uint32_t textures = 0;
    for (const TextureParameter& param : m_TextureParams)
    {
        const int i = overrides.FindPropertyIndex(param.m_Name, ShaderPropertySheet::kTexture);
        if (i < 0)
            continue;
        const Quellform::TexEnv& env = overrides.GetTextureValue(i).m_TexEnv;
        // A texture is skipped when the sheet holds an invalid texture, or when a specific
        // dimension is required and the bound texture has a different one.
        if (!env.textureID.IsValid())
            continue;
        if (param.m_Dim != kTexDimAny && param.m_Dim != env.boundDimension)
            continue;
        GfxTextureParam record;
        std::memset(static_cast<void*>(&record), 0, sizeof(record));
        PrepareGpuTextureParam(env, param.m_Index, param.m_SamplerIndex, param.m_MultiSampled != 0, &record);
        out.Bytes(&record, sizeof(record));
        ++textures;
    }
    std::memcpy(countAt, &textures, 4);
    // Only buffers the sheet holds are written, each tagged with its index b into m_BufferParams.
    for (std::size_t b = 0; b < m_BufferParams.size(); ++b)
    {
        const int i = overrides.FindPropertyIndex(m_BufferParams[b].m_Name, ShaderPropertySheet::kBuffer);
        if (i < 0)
            continue;
        out.U32(static_cast<std::uint32_t>(b));
        out.U32(overrides.GetBufferValue(i).m_ID);
    }
    out.U32(0xFFFFFFFFu);
    // The override form never carries samplers, so their count is always 0.
    out.U32(0);
    // Trims off the unused part of the reservation, leaving the buffer ending where the cursor
    // stopped.
    buffer.resize_uninitialized(static_cast<std::size_t>(out.p - buffer.data()));
}
