#pragma once
// The parsed form of a shader asset as files store it: the material properties it declares,
// its sub-shaders with their passes and tags, its name, editor and fallback names and its
// named dependencies; and the per-platform tables of compiled programs that sit beside it in
// the shader object, which are never kept: a read hands them to the shader's hook and frees
// them, a write stores them empty. Plain values, copied deeply; one thread at a time.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/TexEnv.h"
#include "runtime/shaders/SerializedPass.h"
#include "runtime/shaders/ShaderRecordTraits.h"

#include <cstdint>

namespace Quellform
{
// Attribute names of the property flag bits, in bit order, and a second spelling where one
// exists (null otherwise); both compare without regard to case.
inline constexpr int kShaderPropertyFlagCount = 6;
extern const char* const kShaderPropertyFlagNames[kShaderPropertyFlagCount];
extern const char* const kShaderPropertyFlagSynonyms[kShaderPropertyFlagCount];

struct SerializedProperty
{
    // Stored in 4 bytes, held in one.
    enum SerializedPropertyType : std::int8_t
    {
        kColor = 0,
        kVector = 1,
        kFloat = 2,
        kRange = 3,
        kTexture = 4,
    };
    core::string m_Name;
    core::string m_Description;
    dynamic_array<core::string> m_Attributes;
    SerializedPropertyType m_Type = kColor;
    std::uint32_t m_Flags = 0;
    float m_DefValue[4] = {};
    SerializedTextureProperty m_DefTexture;
    static const char* GetTypeString() { return "SerializedProperty"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct SerializedProperties
{
    dynamic_array<SerializedProperty> m_Props;
    static const char* GetTypeString() { return "SerializedProperties"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct SerializedSubShader
{
    dynamic_array<SerializedPass> m_Passes;
    SerializedTagMap m_Tags;
    std::int32_t m_LOD = 0;
    static const char* GetTypeString() { return "SerializedSubShader"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct SerializedShaderDependency
{
    core::string from;
    core::string to;
    static const char* GetTypeString() { return "SerializedShaderDependency"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct SerializedShader
{
    SerializedProperties m_PropInfo;
    dynamic_array<SerializedSubShader> m_SubShaders;
    core::string m_Name;
    core::string m_CustomEditorName;
    core::string m_FallbackName;
    dynamic_array<SerializedShaderDependency> m_Dependencies;
    bool m_DisableNoSubshadersMessage = false;
    static const char* GetTypeString() { return "SerializedShader"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

// The compiled programs of every compiler platform, as the shader object stores them beside
// its parsed form: position i of the four tables describes platform i's range of the blob.
struct ShaderPlatformTables
{
    // Temporary memory while a read hands them on; kept tables take another label.
    explicit ShaderPlatformTables(MemLabelId label = kMemTempAlloc)
        : platforms(label), offsets(label), compressedLengths(label), decompressedLengths(label), compressedBlob(label)
    {
    }
    dynamic_array<std::uint32_t> platforms;
    dynamic_array<std::uint32_t> offsets;
    dynamic_array<std::uint32_t> compressedLengths;
    dynamic_array<std::uint32_t> decompressedLengths;
    dynamic_array<std::uint8_t> compressedBlob;
};
// What the shader does with the tables once they are read (it picks and unpacks its
// platform's programs); the tables are freed when it returns.
typedef void (*ShaderPlatformTablesReadHook)(const ShaderPlatformTables& tables, void* userData);

// Transfers the five table fields in their stored order. Reading fills temporaries, hands
// them to the hook (when given) and frees them; writing stores each table empty, or the
// tables given (the data writer's).
template <class TransferFunction>
void TransferShaderPlatformTables(TransferFunction& transfer, ShaderPlatformTablesReadHook hook, void* userData,
                                  const ShaderPlatformTables* written = nullptr);
} // namespace Quellform

PLX_SHADER_RECORD_TRAITS(Quellform::SerializedTextureProperty, 8)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedProperty, 48)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedProperties, 4)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedSubShader, 12)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedShaderDependency, 8)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedShader, 24)
