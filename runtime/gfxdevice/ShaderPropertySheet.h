#pragma once
// The engine's one container of named shader values: a material's properties, the global
// properties of a rendering pass, per-renderer and per-draw overrides, command buffers' and
// scripts' property blocks. It is built once per draw or frame and read many times, so it is
// flat: properties are grouped by type (float, vector, matrix, texture, buffer) in two
// parallel arrays of ids and descriptors, values live in one byte buffer whose offsets never
// move, and a look-up scans one type's block. A texture keeps three derived vectors beside
// it ("_ST" scale and offset, "_TexelSize", "_HDR" decode values), found by cached index.
//
// A descriptor packs the value's byte offset (bits 0-19), its array size (20-29), the colour
// flag (30: given in gamma space, stored linear when the project renders in linear space)
// and the texture-auxiliary flag (31). Offsets are 20 bits: a set that would take the value
// buffer past 1,048,575 bytes is refused with an error.
//
// The flat form (SerializeTo) is the arrays concatenated, so the render thread reads a copy
// in place (SerializeFromExternal borrows the block; growing copies it first).
//
// No lock: a sheet is built on one thread, then kept by one owner or shared read-only
// through its atomic reference count.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/TexEnv.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector2f.h"
#include "runtime/math/Vector4f.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class Texture;
class RenderTexture;

// A texture property's name with the ids of its three auxiliary vectors; -1 derives them
// from the texture's name on first use. Callers usually keep one per texture name.
struct FastTexturePropertyName
{
    Quellform::FastPropertyName m_Name;
    Quellform::FastPropertyName m_ScaleOffsetName;
    Quellform::FastPropertyName m_TexelSizeName;
    Quellform::FastPropertyName m_HDRName;

    FastTexturePropertyName() = default;
    FastTexturePropertyName(const Quellform::FastPropertyName& name) : m_Name(name) {}
    explicit FastTexturePropertyName(const char* name) : m_Name(name) {}
};

// What a sheet stores of a texture, filled by the textures above the device through
// ShaderPropertySheetTextureHooks.
struct SheetTextureDescription
{
    bool memoryless = false;
    TextureID texture;            // the scaled or the unscaled id, as asked
    TextureDimension dimension = kTexDim2D;
    std::int32_t vrUsage = 0;
    bool multisampled = false;
    std::int32_t width = 1;       // GPU size when scaled, data size otherwise
    std::int32_t height = 1;
    float texelWidth = 1.0f;      // 1 / width as the texture stores it
    float texelHeight = 1.0f;
    std::int32_t usageMode = 0;
    std::int32_t colorSpace = 0;
};

// How the device's sheets read the textures above them. Installed by the textures at the
// engine start; with an entry left null a texture binds as none and HDR decode values are
// the plain ones (1, 1, 0, 0).
struct ShaderPropertySheetTextureHooks
{
    void (*describeTexture)(const Texture& texture, bool scaled, SheetTextureDescription& out) = nullptr;
    // The secondary surface of a render texture; false when it has none.
    bool (*describeSecondaryTexture)(const RenderTexture& texture, SheetTextureDescription& out) = nullptr;
    Vector4f (*getTextureDecodeValues)(std::int32_t usageMode, std::int32_t colorSpace) = nullptr;
};
ShaderPropertySheetTextureHooks& GetShaderPropertySheetTextureHooks();
// The HDR decode values through the hook; (1, 1, 0, 0) without it.
Vector4f GetTextureDecodeValues(std::int32_t usageMode, std::int32_t colorSpace);

class ShaderPropertySheet
{
public:
    enum PropertyType : std::int32_t
    {
        kFloat = 0,
        kVector = 1,
        kMatrix = 2,
        kTexture = 3,
        kBuffer = 4,
        kTypeCount = 5,
    };
    enum SetFlags : std::uint32_t
    {
        kSetNone = 0,
        kSetColor = 1,    // the value is a colour: stored linear in the linear colour space
        kSetNoSearch = 2, // the caller guarantees the name is not present yet
    };

    static constexpr std::uint32_t kOffsetMask = 0xFFFFFu;
    static constexpr std::uint32_t kMaxValueBytes = 0xFFFFFu;
    static constexpr int kArraySizeShift = 20;
    static constexpr std::uint32_t kArraySizeMask = 0x3FFu;
    static constexpr std::uint32_t kColorFlag = 1u << 30;
    static constexpr std::uint32_t kTextureAuxFlag = 1u << 31;
    static constexpr int kMaxArraySize = 1023;
    static constexpr std::uint32_t kHashSeed = 0x8F37154Bu;

    // A texture value: its binding and the indices of its auxiliary vectors counted from the
    // first vector property (-1 until resolved).
    struct TextureProperty
    {
        Quellform::TexEnv m_TexEnv;
        std::int32_t m_ScaleOffsetIndex = -1;
        std::int32_t m_TexelSizeIndex = -1;
        std::int32_t m_HDRDecodeIndex = -1;
    };
    static_assert(sizeof(TextureProperty) == 36, "texture records are 36 bytes in the value buffer");

    explicit ShaderPropertySheet(MemLabelId label = kMemShader);
    // A copy whose arrays are allocated under the label, exactly the other's sizes.
    ShaderPropertySheet(MemLabelId label, const ShaderPropertySheet& other);
    virtual ~ShaderPropertySheet();
    ShaderPropertySheet(const ShaderPropertySheet&) = delete;
    ShaderPropertySheet& operator=(const ShaderPropertySheet&) = delete;

    // False here; a sheet with queued properties says true (DynamicPropertySheet).
    virtual bool IsDirty() const { return false; }

    // Reference counting for holders of a heap sheet: the last Release destroys it under its
    // label. A sheet embedded in another object is destroyed with its owner.
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    std::int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    // Replaces everything but the label and the reference count with the other's contents.
    void CopyFrom(const ShaderPropertySheet& other);
    // Empties the sheet; keepMemory keeps the arrays' capacity.
    void Clear(bool keepMemory = true);
    void ReservePropertyCount(std::size_t count);
    void ReserveValueBuffer(std::size_t bytes);

    // ---- Look-up ----
    // The index of the property of the type, -1 when absent.
    int FindPropertyIndex(const Quellform::FastPropertyName& name, PropertyType type) const
    {
        const std::int32_t* names = m_Names.data();
        for (int i = m_Ranges[type], end = m_Ranges[type + 1]; i < end; ++i)
            if (names[i] == name.index)
                return i;
        return -1;
    }
    bool HasProperty(const Quellform::FastPropertyName& name) const;

    int GetPropertyCount() const { return m_Ranges[kTypeCount]; }
    // Indices [GetRangeStart(t), GetRangeEnd(t)) hold the properties of type t.
    int GetRangeStart(PropertyType type) const { return m_Ranges[type]; }
    int GetRangeEnd(PropertyType type) const { return m_Ranges[type + 1]; }
    Quellform::FastPropertyName GetName(int index) const
    {
        Quellform::FastPropertyName name;
        name.index = m_Names[index];
        return name;
    }
    std::uint32_t GetDescriptor(int index) const { return m_Descs[index]; }
    static std::uint32_t GetOffset(std::uint32_t desc) { return desc & kOffsetMask; }
    static int GetArraySize(std::uint32_t desc) { return static_cast<int>((desc >> kArraySizeShift) & kArraySizeMask); }
    int GetArraySizeAt(int index) const { return GetArraySize(m_Descs[index]); }
    bool IsColor(int index) const { return (m_Descs[index] & kColorFlag) != 0; }
    bool IsTextureAuxiliary(int index) const { return (m_Descs[index] & kTextureAuxFlag) != 0; }

    const std::uint8_t* GetValueBuffer() const { return m_Buffer.data(); }
    std::size_t GetValueBufferSize() const { return m_Buffer.size(); }
    const void* GetValuePtr(int index) const { return m_Buffer.data() + GetOffset(m_Descs[index]); }
    float GetFloatValue(int index) const { return *static_cast<const float*>(GetValuePtr(index)); }
    const Vector4f& GetVectorValue(int index) const { return *static_cast<const Vector4f*>(GetValuePtr(index)); }
    const Matrix4x4f& GetMatrixValue(int index) const { return *static_cast<const Matrix4x4f*>(GetValuePtr(index)); }
    const TextureProperty& GetTextureValue(int index) const
    {
        return *static_cast<const TextureProperty*>(GetValuePtr(index));
    }
    ComputeBufferID GetBufferValue(int index) const { return *static_cast<const ComputeBufferID*>(GetValuePtr(index)); }
    // The texture property of the name, or null.
    const TextureProperty* FindTextureProperty(const Quellform::FastPropertyName& name) const;
    // The value converted back to gamma space when it is a colour in the linear colour space.
    float GetFloatValueInsRGBSpace(int index) const;
    Vector4f GetVectorValueInsRGBSpace(int index) const;

    // ---- Values ----
    void SetFloat(const Quellform::FastPropertyName& name, float value, std::uint32_t flags = kSetNone);
    void SetVector(const Quellform::FastPropertyName& name, const Vector4f& value, std::uint32_t flags = kSetNone);
    // One component (0-3) of a vector; defaultValue starts a vector that does not exist yet.
    void SetVectorIndexed(const Quellform::FastPropertyName& name, int component, float value,
                          const Vector4f& defaultValue, std::uint32_t flags = kSetNone);
    void SetMatrix(const Quellform::FastPropertyName& name, const Matrix4x4f& value, std::uint32_t flags = kSetNone);
    void SetComputeBuffer(const Quellform::FastPropertyName& name, ComputeBufferID buffer,
                          std::uint32_t flags = kSetNone);
    // SetVector of the source's entry, keeping its colour and texture-auxiliary flags.
    void CopyVectorPropertyFrom(const ShaderPropertySheet& source, int sourceIndex);
    // Float, vector or matrix arrays: 0 elements do nothing (-1); more than 1023 are cut to
    // 1023, and an existing array keeps its size (both with a warning); null data zero-fills.
    // The property's index, -1 when nothing was set.
    int SetArrayProperty(const Quellform::FastPropertyName& name, PropertyType type, const void* data,
                         std::size_t count);

    // ---- Textures ----
    // Appends a texture property in its initial state (with the declaration, its dimension and
    // default texture), then creates or resets its three auxiliary vectors. The value offset,
    // -1 when refused.
    int AddTextureFromInfo(const FastTexturePropertyName& name, const Quellform::SerializedTextureProperty* info);
    // Finds or appends the auxiliary vector (deriving its id from the texture's name and the
    // suffix when aux is -1), marks it texture-auxiliary; its index from the first vector, -1
    // when refused.
    int CreateTextureAuxPropertyUninitialized(const Quellform::FastPropertyName& texture,
                                              const Quellform::FastPropertyName& aux, const char* suffix);
    void SetTexture(const FastTexturePropertyName& name, const Texture* texture);
    void SetTextureWithPlacement(const FastTexturePropertyName& name, const Texture* texture, Vector2f scale,
                                 Vector2f offset);
    void SetTextureUnscaled(const FastTexturePropertyName& name, const Texture* texture, Vector2f scale,
                            Vector2f offset);
    void SetTextureScaleAndOffset(const FastTexturePropertyName& name, Vector2f scale, Vector2f offset);
    void SetTextureScaleAndOffsetIndexed(const FastTexturePropertyName& name, int component, float value);
    void SetTextureWithExplicitSize(const FastTexturePropertyName& name, TextureID texture, int width, int height,
                                    float texelWidth, float texelHeight);
    void SetTextureWithSecondaryTextureId(const FastTexturePropertyName& name, const RenderTexture* texture);
    // A bare texture property (no auxiliary vectors) bound to the texture.
    void SetTextureWithNoAuxiliaryProperties(const Quellform::FastPropertyName& name, TextureID texture,
                                             TextureDimension dimension, std::int32_t vrUsage);
    // A bare texture property with "_TexelSize" and "_HDR" but no "_ST".
    void SetTextureWithNoScaleAndOffset(const Quellform::FastPropertyName& name, const Texture* texture);
    // Overwrites the whole record (a record saved from this sheet).
    void SetTextureProperty(const Quellform::FastPropertyName& name, const TextureProperty& property);
    void CopyTextureWithAuxiliaryPropertiesFrom(const Quellform::FastPropertyName& name,
                                                const ShaderPropertySheet& source);
    // Every texture property bound to the texture binds none (the texture is going away).
    void SetMatchingTextureIDToNone(TextureID texture);
    // Binding from a description (what the texture setters use once the texture is read).
    void UpdateTextureInfo(int offset, const FastTexturePropertyName& name, const SheetTextureDescription* texture);
    void UpdateTextureST(int offset, const FastTexturePropertyName& name, float sx, float sy, float ox, float oy);

    // ---- Interpolation, hashing, flat form ----
    // Floats and vectors of a mixed with b's (0 where b lacks them) by t; colours mix in gamma
    // space.
    void LerpProperties(const ShaderPropertySheet& a, const ShaderPropertySheet& b, float t);
    void ComputeHash();
    std::uint32_t GetHash() const { return m_Hash; }
    std::uint32_t GetLayoutHash() const { return m_LayoutHash; }
    std::size_t GetSerializeSize() const { return 32 + 8 * static_cast<std::size_t>(GetPropertyCount()) + m_Buffer.size(); }
    void SerializeTo(std::uint8_t* dst) const;
    // Wraps a flat block in place (nothing copied; the block must outlive the use). A block
    // whose ranges, counts or value offsets do not fit its length, or that is not 4-byte
    // aligned, is refused with an error and leaves the sheet empty.
    [[nodiscard]] bool SerializeFromExternal(std::uint8_t* src, std::size_t size);

    MemLabelId GetMemoryLabel() const { return m_MemLabel; }

protected:
    static constexpr std::uint32_t kElementSize[kTypeCount] = {4, 16, 64, 36, 4};

    // Appends a property at the end of its type's block with room for its values (not
    // initialised); its index, or -1 (logged) when the values would pass kMaxValueBytes.
    int AddNewPropertyUninitialized(const Quellform::FastPropertyName& name, PropertyType type,
                                    unsigned arraySize);
    // Room for count elements of the type at the end of the value buffer: the offset, or -1
    // (logged with the name) when the buffer would pass kMaxValueBytes.
    std::int64_t AppendValueSpace(const Quellform::FastPropertyName& name, PropertyType type, unsigned count);
    // Finds (unless kSetNoSearch) or appends a plain property; -1 when refused.
    int FindOrAdd(const Quellform::FastPropertyName& name, PropertyType type, std::uint32_t flags);
    // The value offset of the texture property, appended with its auxiliary vectors when new.
    int FindOrCreateTexture(const FastTexturePropertyName& name);
    // The value offset of a bare texture property, appended without auxiliary vectors.
    int FindOrCreateBareTexture(const Quellform::FastPropertyName& name);
    TextureProperty& TextureAt(int offset) { return *reinterpret_cast<TextureProperty*>(m_Buffer.data() + offset); }
    // The auxiliary vector of the texture at offset (created when missing): its absolute
    // index, -1 when refused.
    int ResolveAux(int offset, const Quellform::FastPropertyName& texture, const Quellform::FastPropertyName& aux,
                   const char* suffix, std::int32_t TextureProperty::*field);
    void StoreVector(int index, const Vector4f& value) { *reinterpret_cast<Vector4f*>(m_Buffer.data() + GetOffset(m_Descs[index])) = value; }
    void BindTexture(int offset, const FastTexturePropertyName& name, const SheetTextureDescription* texture,
                     bool touchScaleOffset);

    MemLabelId m_MemLabel;
    std::atomic<std::int32_t> m_RefCount{1};
    std::int32_t m_Ranges[kTypeCount + 1] = {};
    dynamic_array<std::int32_t> m_Names;
    dynamic_array<std::uint32_t> m_Descs;
    dynamic_array<std::uint8_t> m_Buffer;
    std::uint32_t m_Hash = 0;
    std::uint32_t m_LayoutHash = 0;
};
