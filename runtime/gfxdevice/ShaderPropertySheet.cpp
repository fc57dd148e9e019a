/*
 * Stores shader properties as typed entries: parallel name and descriptor arrays grouped by type,
 * with m_Ranges bounding each type's slice, and one byte buffer holding every value at the offset
 * its descriptor records. New entries go at the end of their type's slice while their values are
 * appended to the buffer, so byte offsets stay fixed but indices of later types shift. Textures
 * are therefore handled by byte offset and reach their _ST, _TexelSize and _HDR vectors by index
 * relative to the vector slice. Color values are held linear in a linear color space and converted
 * on the way in and out. The sheet can be hashed, written to a flat block and rebuilt over such a
 * block.
 */
#include "runtime/gfxdevice/ShaderPropertySheet.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/XXHash.h"

#include <cmath>
#include <cstring>

namespace
{
// Callbacks set from outside through GetShaderPropertySheetTextureHooks; each null member makes
// its user fall back to a memoryless texture, the identity decode values or no secondary texture.
ShaderPropertySheetTextureHooks s_TextureHooks;

bool IsLinear()
{
    return GetActiveColorSpace() == kLinearColorSpace;
}

// Converts only the color channels; w is alpha and stays as given, as in LinearToGamma below.
Vector4f GammaToLinear(const Vector4f& v)
{
    return Vector4f(GammaToLinearSpace(v.x), GammaToLinearSpace(v.y), GammaToLinearSpace(v.z), v.w);
}

Vector4f LinearToGamma(const Vector4f& v)
{
    return Vector4f(LinearToGammaSpace(v.x), LinearToGammaSpace(v.y), LinearToGammaSpace(v.z), v.w);
}

// Scale and offset within 1e-6 of the identity snap to it exactly, so that nearly untouched
// placements compare equal to the default.
void SnapScaleOffset(float& sx, float& sy, float& ox, float& oy)
{
    // Each pair snaps only as a whole: scale (1.0000005, 1.0) becomes (1, 1), but (1.0000005, 0.9)
    // is left as it is.
    if (std::fabs(sx - 1.0f) <= 1e-6f && std::fabs(sy - 1.0f) <= 1e-6f)
        sx = sy = 1.0f;
    if (std::fabs(ox) <= 1e-6f && std::fabs(oy) <= 1e-6f)
        ox = oy = 0.0f;
}

void DescribeTexture(const Texture* texture, bool scaled, SheetTextureDescription& out)
{
    if (texture != nullptr && s_TextureHooks.describeTexture != nullptr)
        s_TextureHooks.describeTexture(*texture, scaled, out);
    else
        out.memoryless = true; // unreadable: binds as none
}
} // namespace

ShaderPropertySheetTextureHooks& GetShaderPropertySheetTextureHooks()
{
    return s_TextureHooks;
}

Vector4f GetTextureDecodeValues(std::int32_t usageMode, std::int32_t colorSpace)
{
    // Without a hook the decode values are (1, 1, 0, 0) whatever the usage mode and color space.
    if (s_TextureHooks.getTextureDecodeValues != nullptr)
        return s_TextureHooks.getTextureDecodeValues(usageMode, colorSpace);
    return Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
}

ShaderPropertySheet::ShaderPropertySheet(MemLabelId label)
    : m_MemLabel(label), m_Names(label), m_Descs(label), m_Buffer(label)
{
}

// The copy takes the given label rather than other's, since every array is constructed with it
// before CopyFrom fills them.
ShaderPropertySheet::ShaderPropertySheet(MemLabelId label, const ShaderPropertySheet& other)
    : m_MemLabel(label), m_Names(label), m_Descs(label), m_Buffer(label)
{
    CopyFrom(other);
}

ShaderPropertySheet::~ShaderPropertySheet() = default;

void ShaderPropertySheet::Release()
{
    // The holder that drops the count from 1 to 0 deletes the sheet; acq_rel orders the other
    // holders' earlier writes before the delete.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        // The label is read into a local first because the delete destroys this object, m_MemLabel
        // included.
        const MemLabelId label = m_MemLabel;
        ShaderPropertySheet* self = this;
        PLX_DELETE(self, label);
    }
}

void ShaderPropertySheet::CopyFrom(const ShaderPropertySheet& other)
{
    // Returning early keeps each array from being assigned from its own elements.
    if (&other == this)
        return;
    // Everything but the label is copied, hashes included, so other's hash state carries over
    // without recomputing.
    std::memcpy(m_Ranges, other.m_Ranges, sizeof(m_Ranges));
    m_Names.assign(other.m_Names.begin(), other.m_Names.end());
    m_Descs.assign(other.m_Descs.begin(), other.m_Descs.end());
    m_Buffer.assign(other.m_Buffer.begin(), other.m_Buffer.end());
    m_Hash = other.m_Hash;
    m_LayoutHash = other.m_LayoutHash;
}

void ShaderPropertySheet::Clear(bool keepMemory)
{
    std::memset(m_Ranges, 0, sizeof(m_Ranges));
    m_Hash = m_LayoutHash = 0;
    // Capacity is kept only when all three arrays own their storage; arrays set over an external
    // block by SerializeFromExternal go to the clear branch.
    if (keepMemory && m_Names.owns_data() && m_Descs.owns_data() && m_Buffer.owns_data())
    {
        m_Names.resize_uninitialized(0);
        m_Descs.resize_uninitialized(0);
        m_Buffer.resize_uninitialized(0);
    }
    else
    {
        m_Names.clear();
        m_Descs.clear();
        m_Buffer.clear();
    }
}

void ShaderPropertySheet::ReservePropertyCount(std::size_t count)
{
    m_Names.reserve(count);
    m_Descs.reserve(count);
}

void ShaderPropertySheet::ReserveValueBuffer(std::size_t bytes)
{
    m_Buffer.reserve(bytes);
}

bool ShaderPropertySheet::HasProperty(const Quellform::FastPropertyName& name) const
{
    // Searches every type's slice by name index, so a match of any type counts.
    for (int i = 0, end = GetPropertyCount(); i < end; ++i)
        if (m_Names[i] == name.index)
            return true;
    return false;
}

const ShaderPropertySheet::TextureProperty*
ShaderPropertySheet::FindTextureProperty(const Quellform::FastPropertyName& name) const
{
    const int index = FindPropertyIndex(name, kTexture);
    // The pointer is into the value buffer, so any later append that grows the buffer may
    // invalidate it.
    return index >= 0 ? &GetTextureValue(index) : nullptr;
}

float ShaderPropertySheet::GetFloatValueInsRGBSpace(int index) const
{
    const float value = GetFloatValue(index);
    // Color entries hold linear values in a linear color space, so this read converts back to
    // sRGB; non-color values and gamma space return as stored.
    return IsColor(index) && IsLinear() ? LinearToGammaSpace(value) : value;
}

Vector4f ShaderPropertySheet::GetVectorValueInsRGBSpace(int index) const
{
    const Vector4f& value = GetVectorValue(index);
    return IsColor(index) && IsLinear() ? LinearToGamma(value) : value;
}

// ---- Appending ------------------------------------------------------------------------

std::int64_t ShaderPropertySheet::AppendValueSpace(const Quellform::FastPropertyName& name, PropertyType type,
                                                   unsigned count)
{
    const std::size_t offset = m_Buffer.size();
    // bytes is count times the element size of the type, e.g. an array of 3 with element size 16
    // needs 48 bytes.
    const std::size_t bytes = static_cast<std::size_t>(count) * kElementSize[type];
    // The descriptor keeps 20 bits of offset: past that, values would wrap onto earlier ones.
    if (offset + bytes > kMaxValueBytes)
    {
        ErrorString(Format("Property (%s) not set: the property sheet would exceed %u bytes.", name.GetName(),
                           kMaxValueBytes)
                        .c_str());
        return -1;
    }
    // The space is added uninitialized at the end and every caller writes the value afterwards;
    // earlier offsets never move, but the buffer's address can.
    m_Buffer.resize_uninitialized(offset + bytes);
    return static_cast<std::int64_t>(offset);
}

int ShaderPropertySheet::AddNewPropertyUninitialized(const Quellform::FastPropertyName& name, PropertyType type,
                                                     unsigned arraySize)
{
    const std::int64_t offset = AppendValueSpace(name, type, arraySize);
    if (offset < 0)
        return -1;
    // The new entry goes at the end of its type's slice: with bounds 0, 2, 5, ... and a type whose
    // slice ends at 5, at is 5 and every later bound rises by one, so indices of later types shift
    // up by one.
    const int at = m_Ranges[type + 1];
    for (int t = type + 1; t <= kTypeCount; ++t)
        ++m_Ranges[t];
    // The descriptor packs the array size at kArraySizeShift and above and the byte offset below
    // it; flag bits are ORed in afterwards.
    const std::uint32_t desc = (static_cast<std::uint32_t>(arraySize) << kArraySizeShift) |
                               static_cast<std::uint32_t>(offset);
    // When no entry of a later type exists the slot is the end of both arrays; otherwise insert
    // moves the later entries up.
    if (at == static_cast<int>(m_Names.size()))
    {
        m_Names.push_back(name.index);
        m_Descs.push_back(desc);
    }
    else
    {
        m_Names.insert(m_Names.begin() + at, name.index);
        m_Descs.insert(m_Descs.begin() + at, desc);
    }
    return at;
}

int ShaderPropertySheet::FindOrAdd(const Quellform::FastPropertyName& name, PropertyType type, std::uint32_t flags)
{
    // kSetNoSearch skips the lookup and always adds a new entry.
    int index = (flags & kSetNoSearch) != 0 ? -1 : FindPropertyIndex(name, type);
    if (index < 0)
        index = AddNewPropertyUninitialized(name, type, 1);
    // Only types up to kVector take the color flag; it is ORed in and never cleared here, so a
    // name once marked as color stays color.
    if (index >= 0 && (flags & kSetColor) != 0 && type <= kVector)
        m_Descs[index] |= kColorFlag;
    return index;
}

// ---- Values ---------------------------------------------------------------------------

void ShaderPropertySheet::SetFloat(const Quellform::FastPropertyName& name, float value, std::uint32_t flags)
{
    const int index = FindOrAdd(name, kFloat, flags);
    if (index < 0)
        return;
    // Input is taken in gamma space; color entries in a linear color space store the converted
    // value.
    if (IsColor(index) && IsLinear())
        value = GammaToLinearSpace(value);
    // The offset is read after FindOrAdd, whose append may have moved the buffer.
    std::memcpy(m_Buffer.data() + GetOffset(m_Descs[index]), &value, sizeof(value));
}

void ShaderPropertySheet::SetVector(const Quellform::FastPropertyName& name, const Vector4f& value,
                                    std::uint32_t flags)
{
    const int index = FindOrAdd(name, kVector, flags);
    if (index < 0)
        return;
    // Conversion applies only to color entries in a linear color space and leaves alpha as given.
    StoreVector(index, IsColor(index) && IsLinear() ? GammaToLinear(value) : value);
}

void ShaderPropertySheet::SetVectorIndexed(const Quellform::FastPropertyName& name, int component, float value,
                                           const Vector4f& defaultValue, std::uint32_t flags)
{
    // Components outside 0..3 are ignored.
    if (component < 0 || component > 3)
        return;
    const bool linear = IsLinear();
    Vector4f vector;
    // The current value is read before FindOrAdd. A stored value is already in storage space, so
    // only the default needs converting, and component 3 (alpha) never is.
    const int existing = FindPropertyIndex(name, kVector);
    if (existing >= 0)
        vector = GetVectorValue(existing);
    else
    {
        vector = defaultValue;
        if ((flags & kSetColor) != 0 && linear && component != 3)
            vector = GammaToLinear(vector);
    }
    const int index = FindOrAdd(name, kVector, flags);
    if (index < 0)
        return;
    if (IsColor(index) && linear && component != 3)
        value = GammaToLinearSpace(value);
    vector[component] = value;
    StoreVector(index, vector);
}

void ShaderPropertySheet::SetMatrix(const Quellform::FastPropertyName& name, const Matrix4x4f& value,
                                    std::uint32_t flags)
{
    // Matrices never carry the color flag, so kSetColor is masked out; the matrix is written as 16
    // floats, 64 bytes.
    const int index = FindOrAdd(name, kMatrix, flags & ~kSetColor);
    if (index >= 0)
        std::memcpy(m_Buffer.data() + GetOffset(m_Descs[index]), value.GetPtr(), 64);
}

void ShaderPropertySheet::SetComputeBuffer(const Quellform::FastPropertyName& name, ComputeBufferID buffer,
                                           std::uint32_t flags)
{
    // The buffer id goes into the value buffer as raw bytes, with kSetColor masked out as for
    // matrices.
    const int index = FindOrAdd(name, kBuffer, flags & ~kSetColor);
    if (index >= 0)
        std::memcpy(m_Buffer.data() + GetOffset(m_Descs[index]), &buffer, sizeof(buffer));
}

void ShaderPropertySheet::CopyVectorPropertyFrom(const ShaderPropertySheet& source, int sourceIndex)
{
    // Name and value are copied out before FindOrAdd, since source may be this sheet and the
    // append can move its buffer.
    const Quellform::FastPropertyName name = source.GetName(sourceIndex);
    const Vector4f value = source.GetVectorValue(sourceIndex);
    const int index = FindOrAdd(name, kVector, kSetNone);
    if (index < 0)
        return;
    StoreVector(index, IsColor(index) && IsLinear() ? GammaToLinear(value) : value);
    // Color and texture-aux bits are merged from the source descriptor after the store, so a newly
    // added entry has them only for later reads and writes.
    m_Descs[index] |= source.m_Descs[sourceIndex] & (kColorFlag | kTextureAuxFlag);
}

int ShaderPropertySheet::SetArrayProperty(const Quellform::FastPropertyName& name, PropertyType type,
                                          const void* data, std::size_t count)
{
    // An empty array is refused, as is any type past kMatrix.
    if (count == 0 || type > kMatrix)
        return -1;
    if (count > static_cast<std::size_t>(kMaxArraySize))
    {
        // The count shown in the warning is clamped to INT_MAX so it fits the %d format.
        WarningString(Format("Property (%s) exceeds maximum allowed array size (%d). Cap to (%d).", name.GetName(),
                             static_cast<int>(count > 0x7FFFFFFF ? 0x7FFFFFFF : count), kMaxArraySize)
                          .c_str());
        count = kMaxArraySize;
    }
    // An existing array cannot grow because its bytes sit among other values: a stored array of 8
    // set with 12 warns and writes only the first 8.
    int index = FindPropertyIndex(name, type);
    if (index >= 0)
    {
        const std::size_t existing = static_cast<std::size_t>(GetArraySizeAt(index));
        if (existing < count)
        {
            WarningString(Format("Property (%s) exceeds previous array size (%d vs %d). Cap to previous size.",
                                 name.GetName(), static_cast<int>(count), static_cast<int>(existing))
                              .c_str());
            count = existing;
        }
    }
    else
    {
        // A new property is sized to this first count, which then caps every later set.
        index = AddNewPropertyUninitialized(name, type, static_cast<unsigned>(count));
        if (index < 0)
            return -1;
    }
    std::uint8_t* target = m_Buffer.data() + GetOffset(m_Descs[index]);
    const std::size_t bytes = count * kElementSize[type];
    // A null data pointer zero-fills the elements being set.
    if (data != nullptr)
        std::memcpy(target, data, bytes);
    else
        std::memset(target, 0, bytes);
    return index;
}

// ---- Textures -------------------------------------------------------------------------

int ShaderPropertySheet::CreateTextureAuxPropertyUninitialized(const Quellform::FastPropertyName& texture,
                                                               const Quellform::FastPropertyName& aux,
                                                               const char* suffix)
{
    // Without an explicit aux name one is built from the texture's, e.g. texture Foo with suffix
    // _ST gives Foo_ST.
    Quellform::FastPropertyName auxName = aux;
    if (!auxName.IsValid())
    {
        core::string text(texture.GetName(), kMemTempAlloc);
        text += suffix;
        auxName.Init(text.c_str());
    }
    // A vector already present under that name is reused and marked, so textures sharing the name
    // share the value.
    int index = FindPropertyIndex(auxName, kVector);
    if (index < 0)
        index = AddNewPropertyUninitialized(auxName, kVector, 1);
    if (index < 0)
        return -1;
    m_Descs[index] |= kTextureAuxFlag;
    // Returns the index relative to the vector slice: entries added to earlier types move the
    // slice but not this offset, and new vectors go at the slice's end.
    return index - m_Ranges[kVector];
}

int ShaderPropertySheet::ResolveAux(int offset, const Quellform::FastPropertyName& texture,
                                    const Quellform::FastPropertyName& aux, const char* suffix,
                                    std::int32_t TextureProperty::*field)
{
    std::int32_t relative = TextureAt(offset).*field;
    // A stored index that is negative or past the vector slice counts as missing, and the aux
    // vector is looked up by name or created.
    if (relative < 0 || m_Ranges[kVector] + relative >= m_Ranges[kVector + 1])
    {
        relative = CreateTextureAuxPropertyUninitialized(texture, aux, suffix);
        if (relative < 0)
            return -1;
        // Appending may have moved the value buffer: the record is read again by offset.
        TextureAt(offset).*field = relative;
    }
    // The absolute index is good only until an earlier type gains an entry.
    return m_Ranges[kVector] + relative;
}

int ShaderPropertySheet::AddTextureFromInfo(const FastTexturePropertyName& name,
                                            const Quellform::SerializedTextureProperty* info)
{
    // The record is written into the buffer before any aux lookup, since ResolveAux reads the
    // stored indices from there.
    const int index = AddNewPropertyUninitialized(name.m_Name, kTexture, 1);
    if (index < 0)
        return -1;
    const int offset = static_cast<int>(GetOffset(m_Descs[index]));
    TextureProperty record;
    // With info the texture environment starts from the serialized settings; otherwise it keeps
    // TextureProperty's defaults.
    if (info != nullptr)
        record.m_TexEnv = Quellform::TexEnv(*info);
    std::memcpy(m_Buffer.data() + offset, &record, sizeof(record));

    // A new texture starts with identity placement (1, 1, 0, 0), a texel size of (1, 1, 1, 1) and
    // the default decode values.
    const int st = ResolveAux(offset, name.m_Name, name.m_ScaleOffsetName, "_ST", &TextureProperty::m_ScaleOffsetIndex);
    if (st >= 0)
        StoreVector(st, Vector4f(1.0f, 1.0f, 0.0f, 0.0f));
    const int texel =
        ResolveAux(offset, name.m_Name, name.m_TexelSizeName, "_TexelSize", &TextureProperty::m_TexelSizeIndex);
    if (texel >= 0)
        StoreVector(texel, Vector4f(1.0f, 1.0f, 1.0f, 1.0f));
    const int hdr = ResolveAux(offset, name.m_Name, name.m_HDRName, "_HDR", &TextureProperty::m_HDRDecodeIndex);
    if (hdr >= 0)
        StoreVector(hdr, GetTextureDecodeValues(0, 0));
    // Textures are handed out as byte offsets because offsets stay fixed while indices move.
    return offset;
}

int ShaderPropertySheet::FindOrCreateTexture(const FastTexturePropertyName& name)
{
    const int index = FindPropertyIndex(name.m_Name, kTexture);
    if (index >= 0)
        return static_cast<int>(GetOffset(m_Descs[index]));
    return AddTextureFromInfo(name, nullptr);
}

int ShaderPropertySheet::FindOrCreateBareTexture(const Quellform::FastPropertyName& name)
{
    int index = FindPropertyIndex(name, kTexture);
    if (index < 0)
    {
        // A bare texture gets a record but no aux vectors here.
        index = AddNewPropertyUninitialized(name, kTexture, 1);
        if (index < 0)
            return -1;
        const TextureProperty record;
        std::memcpy(m_Buffer.data() + GetOffset(m_Descs[index]), &record, sizeof(record));
    }
    return static_cast<int>(GetOffset(m_Descs[index]));
}

void ShaderPropertySheet::BindTexture(int offset, const FastTexturePropertyName& name,
                                      const SheetTextureDescription* texture, bool)
{
    Quellform::TexEnv& env = TextureAt(offset).m_TexEnv;
    Vector4f texelSize(1.0f, 1.0f, 1.0f, 1.0f);
    Vector4f decode;
    // A null or memoryless description binds no texture, leaves texel size at (1, 1, 1, 1) and
    // uses the default decode values.
    if (texture == nullptr || texture->memoryless)
    {
        env.SetTextureInfo(TextureID(), kTexDimNone, 0, 0, name.m_Name);
        decode = GetTextureDecodeValues(0, 0);
    }
    else
    {
        env.SetTextureInfo(texture->texture, texture->dimension, texture->vrUsage, texture->multisampled ? 1 : 0,
                           name.m_Name);
        // Texel sizes come first and pixel sizes after: a 256x128 texture with texel size (1/256,
        // 1/128) gives (1/256, 1/128, 256, 128).
        texelSize = Vector4f(texture->texelWidth, texture->texelHeight, static_cast<float>(texture->width),
                             static_cast<float>(texture->height));
        // The texture's color space is passed only in a linear color space; in gamma it is 0.
        decode = GetTextureDecodeValues(texture->usageMode, IsLinear() ? texture->colorSpace : 0);
    }
    const int texel =
        ResolveAux(offset, name.m_Name, name.m_TexelSizeName, "_TexelSize", &TextureProperty::m_TexelSizeIndex);
    if (texel >= 0)
        StoreVector(texel, texelSize);
    const int hdr = ResolveAux(offset, name.m_Name, name.m_HDRName, "_HDR", &TextureProperty::m_HDRDecodeIndex);
    if (hdr >= 0)
        StoreVector(hdr, decode);
}

void ShaderPropertySheet::UpdateTextureInfo(int offset, const FastTexturePropertyName& name,
                                            const SheetTextureDescription* texture)
{
    BindTexture(offset, name, texture, false);
}

void ShaderPropertySheet::UpdateTextureST(int offset, const FastTexturePropertyName& name, float sx, float sy,
                                          float ox, float oy)
{
    SnapScaleOffset(sx, sy, ox, oy);
    // The _ST vector is looked up or created on demand, so placement can be set on a texture that
    // never had one.
    const int st = ResolveAux(offset, name.m_Name, name.m_ScaleOffsetName, "_ST", &TextureProperty::m_ScaleOffsetIndex);
    if (st >= 0)
        StoreVector(st, Vector4f(sx, sy, ox, oy));
}

void ShaderPropertySheet::SetTexture(const FastTexturePropertyName& name, const Texture* texture)
{
    const int offset = FindOrCreateTexture(name);
    if (offset < 0)
        return;
    SheetTextureDescription description;
    // The hook is asked for the scaled description; SetTextureUnscaled asks with false.
    DescribeTexture(texture, true, description);
    UpdateTextureInfo(offset, name, &description);
}

void ShaderPropertySheet::SetTextureWithPlacement(const FastTexturePropertyName& name, const Texture* texture,
                                                  Vector2f scale, Vector2f offsetValue)
{
    const int offset = FindOrCreateTexture(name);
    if (offset < 0)
        return;
    SheetTextureDescription description;
    DescribeTexture(texture, true, description);
    UpdateTextureInfo(offset, name, &description);
    // Info first, then placement: UpdateTextureInfo leaves _ST alone.
    UpdateTextureST(offset, name, scale.x, scale.y, offsetValue.x, offsetValue.y);
}

void ShaderPropertySheet::SetTextureUnscaled(const FastTexturePropertyName& name, const Texture* texture,
                                             Vector2f scale, Vector2f offsetValue)
{
    const int offset = FindOrCreateTexture(name);
    if (offset < 0)
        return;
    SheetTextureDescription description;
    DescribeTexture(texture, false, description);
    UpdateTextureInfo(offset, name, &description);
    UpdateTextureST(offset, name, scale.x, scale.y, offsetValue.x, offsetValue.y);
}

void ShaderPropertySheet::SetTextureScaleAndOffset(const FastTexturePropertyName& name, Vector2f scale,
                                                   Vector2f offsetValue)
{
    const int offset = FindOrCreateTexture(name);
    if (offset >= 0)
        UpdateTextureST(offset, name, scale.x, scale.y, offsetValue.x, offsetValue.y);
}

void ShaderPropertySheet::SetTextureScaleAndOffsetIndexed(const FastTexturePropertyName& name, int component,
                                                          float value)
{
    if (component < 0 || component > 3)
        return;
    const int offset = FindOrCreateTexture(name);
    if (offset < 0)
        return;
    // Starts from identity when no valid _ST exists, so setting component 2 to 0.5 on a fresh
    // texture stores (1, 1, 0.5, 0).
    Vector4f st(1.0f, 1.0f, 0.0f, 0.0f);
    const std::int32_t relative = TextureAt(offset).m_ScaleOffsetIndex;
    if (relative >= 0 && m_Ranges[kVector] + relative < m_Ranges[kVector + 1])
        st = GetVectorValue(m_Ranges[kVector] + relative);
    st[component] = value;
    UpdateTextureST(offset, name, st.x, st.y, st.z, st.w);
}

void ShaderPropertySheet::SetTextureWithExplicitSize(const FastTexturePropertyName& name, TextureID texture, int width,
                                                     int height, float texelWidth, float texelHeight)
{
    const int offset = FindOrCreateTexture(name);
    if (offset < 0)
        return;
    SheetTextureDescription description;
    // An invalid id binds as none; a valid one is described as a 2D texture with the given sizes.
    if (texture.IsValid())
    {
        description.texture = texture;
        description.dimension = kTexDim2D;
        description.width = width;
        description.height = height;
        description.texelWidth = texelWidth;
        description.texelHeight = texelHeight;
    }
    else
        description.memoryless = true;
    UpdateTextureInfo(offset, name, &description);
    // The explicit form knows nothing of the texture's encoding.
    const int hdr = ResolveAux(offset, name.m_Name, name.m_HDRName, "_HDR", &TextureProperty::m_HDRDecodeIndex);
    if (hdr >= 0)
        StoreVector(hdr, GetTextureDecodeValues(0, 0));
}

void ShaderPropertySheet::SetTextureWithSecondaryTextureId(const FastTexturePropertyName& name,
                                                           const RenderTexture* texture)
{
    const int offset = FindOrCreateTexture(name);
    if (offset < 0)
        return;
    SheetTextureDescription description;
    // The secondary description is used only when the hook exists, reports success and yields a
    // valid id; otherwise the texture binds as none.
    const bool has = texture != nullptr && s_TextureHooks.describeSecondaryTexture != nullptr &&
                     s_TextureHooks.describeSecondaryTexture(*texture, description) && description.texture.IsValid();
    if (!has)
        description.memoryless = true;
    UpdateTextureInfo(offset, name, &description);
}

void ShaderPropertySheet::SetTextureWithNoAuxiliaryProperties(const Quellform::FastPropertyName& name,
                                                              TextureID texture, TextureDimension dimension,
                                                              std::int32_t vrUsage)
{
    const int offset = FindOrCreateBareTexture(name);
    if (offset >= 0)
        TextureAt(offset).m_TexEnv.SetTextureInfo(texture, dimension, vrUsage, 0, name);
}

void ShaderPropertySheet::SetTextureWithNoScaleAndOffset(const Quellform::FastPropertyName& name,
                                                         const Texture* texture)
{
    const int offset = FindOrCreateBareTexture(name);
    if (offset < 0)
        return;
    SheetTextureDescription description;
    DescribeTexture(texture, true, description);
    // The bare name is wrapped so BindTexture can resolve _TexelSize and _HDR, which can add them
    // even though the texture was created bare.
    UpdateTextureInfo(offset, FastTexturePropertyName(name), &description);
}

void ShaderPropertySheet::SetTextureProperty(const Quellform::FastPropertyName& name, const TextureProperty& property)
{
    const TextureProperty copy = property; // the source may live in this sheet's buffer
    const int offset = FindOrCreateTexture(FastTexturePropertyName(name));
    if (offset >= 0)
        std::memcpy(m_Buffer.data() + offset, &copy, sizeof(copy));
}

void ShaderPropertySheet::CopyTextureWithAuxiliaryPropertiesFrom(const Quellform::FastPropertyName& name,
                                                                 const ShaderPropertySheet& source)
{
    const int sourceIndex = source.FindPropertyIndex(name, kTexture);
    if (sourceIndex < 0)
        return;
    // Copied by value because source may be this sheet, whose buffer the appends below can move.
    const TextureProperty sourceRecord = source.GetTextureValue(sourceIndex);
    const int offset = FindOrCreateTexture(FastTexturePropertyName(name));
    if (offset < 0)
        return;
    // Every write through record comes before the loop, whose appends can move the buffer.
    TextureProperty& record = TextureAt(offset);
    record.m_TexEnv = sourceRecord.m_TexEnv;
    // The source's relative indices mean nothing here; with -1 the next ResolveAux finds the aux
    // vectors again by name in this sheet.
    record.m_ScaleOffsetIndex = record.m_TexelSizeIndex = record.m_HDRDecodeIndex = -1;
    const std::int32_t auxIndices[3] = {sourceRecord.m_ScaleOffsetIndex, sourceRecord.m_TexelSizeIndex,
                                        sourceRecord.m_HDRDecodeIndex};
    for (std::int32_t relative : auxIndices)
    {
        const int index = source.m_Ranges[kVector] + relative;
        // Only aux indices inside the source's vector slice are copied, each by name, so it lands
        // in this sheet's vector of that name.
        if (relative >= 0 && index < source.m_Ranges[kVector + 1])
            CopyVectorPropertyFrom(source, index);
    }
}

void ShaderPropertySheet::SetMatchingTextureIDToNone(TextureID texture)
{
    // Each texture record is reached through its descriptor's offset; matching ids reset to an
    // empty TextureID and the other fields stay.
    for (int i = m_Ranges[kTexture]; i < m_Ranges[kTexture + 1]; ++i)
    {
        TextureProperty& record = TextureAt(static_cast<int>(GetOffset(m_Descs[i])));
        if (record.m_TexEnv.textureID == texture)
            record.m_TexEnv.textureID = TextureID();
    }
}

// ---- Interpolation, hashing, flat form ------------------------------------------------

void ShaderPropertySheet::LerpProperties(const ShaderPropertySheet& a, const ShaderPropertySheet& b, float t)
{
    // Only floats and vectors present in a are blended, each toward b's value or toward 0 when b
    // lacks the name: a = 2, b = 6, t = 0.25 gives 3, and a = 4 with no b gives 2 at t = 0.5.
    // Matrices, buffers and textures are left alone.
    const bool linear = IsLinear();
    for (int i = a.m_Ranges[kFloat]; i < a.m_Ranges[kFloat + 1]; ++i)
    {
        const Quellform::FastPropertyName name = a.GetName(i);
        const int other = b.FindPropertyIndex(name, kFloat);
        const float bv = other >= 0 ? b.GetFloatValue(other) : 0.0f;
        float value = a.GetFloatValue(i) * (1.0f - t) + bv * t;
        const bool color = a.IsColor(i);
        // Stored colors are linear, but a set with kSetColor expects gamma input, so the blend is
        // converted to gamma here and back to linear inside SetFloat.
        if (color && linear)
            value = LinearToGammaSpace(value);
        SetFloat(name, value, color ? kSetColor : kSetNone);
    }
    for (int i = a.m_Ranges[kVector]; i < a.m_Ranges[kVector + 1]; ++i)
    {
        const Quellform::FastPropertyName name = a.GetName(i);
        const int other = b.FindPropertyIndex(name, kVector);
        const Vector4f bv = other >= 0 ? b.GetVectorValue(other) : Vector4f();
        const Vector4f av = a.GetVectorValue(i);
        Vector4f value(av.x * (1.0f - t) + bv.x * t, av.y * (1.0f - t) + bv.y * t, av.z * (1.0f - t) + bv.z * t,
                       av.w * (1.0f - t) + bv.w * t);
        const bool color = a.IsColor(i);
        if (color && linear)
            value = LinearToGamma(value);
        SetVector(name, value, color ? kSetColor : kSetNone);
    }
}

void ShaderPropertySheet::ComputeHash()
{
    const int count = GetPropertyCount();
    // An empty sheet gets 0 for both hashes.
    if (count == 0)
    {
        m_Hash = m_LayoutHash = 0;
        return;
    }
    // Names and descriptors make the layout hash, which ignores values; the value bytes then
    // extend it, seeded with the layout hash, into the full hash.
    std::uint32_t h = XXH32(m_Names.data(), 4 * static_cast<std::size_t>(count), kHashSeed);
    h = XXH32(m_Descs.data(), 4 * static_cast<std::size_t>(count), h);
    m_LayoutHash = h;
    m_Hash = XXH32(m_Buffer.data(), m_Buffer.size(), h);
}

void ShaderPropertySheet::SerializeTo(std::uint8_t* dst) const
{
    // Writes the ranges in 24 bytes, names and descriptors at 4 bytes each per property, the value
    // bytes, then hash and layout hash; dst needs 32 + 8 * count + value bytes, e.g. 3 properties
    // with 40 value bytes take 96.
    const std::size_t count = static_cast<std::size_t>(GetPropertyCount());
    std::memcpy(dst, m_Ranges, 24);
    dst += 24;
    if (count != 0)
    {
        std::memcpy(dst, m_Names.data(), 4 * count);
        std::memcpy(dst + 4 * count, m_Descs.data(), 4 * count);
    }
    dst += 8 * count;
    if (!m_Buffer.empty())
        std::memcpy(dst, m_Buffer.data(), m_Buffer.size());
    dst += m_Buffer.size();
    std::memcpy(dst, &m_Hash, 4);
    std::memcpy(dst + 4, &m_LayoutHash, 4);
}

bool ShaderPropertySheet::SerializeFromExternal(std::uint8_t* src, std::size_t size)
{
    // The sheet is emptied first and every refusal empties it again, so a failed call leaves no
    // partial state.
    Clear(false);
    const auto refuse = [this](const char* why) {
        ErrorString(Format("Property sheet block refused: %s.", why).c_str());
        Clear(false);
        return false;
    };
    if (src == nullptr || size < 32)
        return refuse("shorter than its fixed part");
    // Alignment matters because names and descriptors are read in place as 32-bit arrays.
    if (reinterpret_cast<std::uintptr_t>(src) % 4 != 0)
        return refuse("not 4-byte aligned");
    std::int32_t ranges[kTypeCount + 1];
    std::memcpy(ranges, src, sizeof(ranges));
    if (ranges[0] != 0)
        return refuse("its first range does not start at 0");
    // With the first bound 0 and none decreasing, every bound is at least 0 and count cannot be
    // negative.
    for (int t = 0; t < kTypeCount; ++t)
        if (ranges[t + 1] < ranges[t])
            return refuse("its ranges decrease");
    const std::size_t count = static_cast<std::size_t>(ranges[kTypeCount]);
    // Each property takes 8 bytes besides the 32 fixed ones: size 96 allows at most 8, and with 3
    // the value bytes are 96 - 32 - 24 = 40.
    if (count > (size - 32) / 8)
        return refuse("its property count passes its length");
    const std::size_t valueBytes = size - 32 - 8 * count;
    const std::uint32_t* descs = reinterpret_cast<const std::uint32_t*>(src + 24 + 4 * count);
    for (int t = 0; t < kTypeCount; ++t)
        for (int i = ranges[t]; i < ranges[t + 1]; ++i)
        {
            // Each value must end within the value bytes and have a nonzero array size, and
            // texture records must start 4-byte aligned because they are used in place.
            const std::uint32_t desc = descs[i];
            const std::size_t end = GetOffset(desc) + static_cast<std::size_t>(GetArraySize(desc)) * kElementSize[t];
            if (GetArraySize(desc) == 0 || end > valueBytes || (t == kTexture && GetOffset(desc) % 4 != 0))
                return refuse("a value lies outside its value bytes");
        }

    // Only after every check passes does the sheet take the block: names, descriptors and values
    // are set over it with assign_external, and the stored hashes are taken as they are, not
    // recomputed.
    std::memcpy(m_Ranges, ranges, sizeof(ranges));
    std::int32_t* names = reinterpret_cast<std::int32_t*>(src + 24);
    m_Names.assign_external(names, names + count);
    std::uint32_t* ownDescs = reinterpret_cast<std::uint32_t*>(src + 24 + 4 * count);
    m_Descs.assign_external(ownDescs, ownDescs + count);
    std::uint8_t* values = src + 24 + 8 * count;
    m_Buffer.assign_external(values, values + valueBytes);
    std::memcpy(&m_Hash, src + size - 8, 4);
    std::memcpy(&m_LayoutHash, src + size - 4, 4);
    return true;
}
