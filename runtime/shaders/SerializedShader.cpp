/*
 * Gives each record of a shader asset's parsed form its stored layout. Every Transfer visits its
 * fields in one fixed order and hands nested records and lists to their own Transfer through
 * transfer.Transfer or TransferRecordList, so the same code reads, writes and describes the
 * layout. The attribute names of the property flag bits are defined here as well.
 * TransferShaderPlatformTables moves the compiled-program tables that sit beside the parsed form
 * without keeping them: a read fills temporaries and passes them to a hook, and a write stores
 * empty tables or the caller's. The explicit instantiations at the end build that function for
 * five transfer kinds.
 */
#include "runtime/shaders/SerializedShader.h"

#include "runtime/shaders/ShaderRecordInstantiation.h"

#include <type_traits>

namespace Quellform
{
// Position i names flag bit i. The synonym at the same position is a second accepted spelling, so
// of the six bits only the last, at index 5, has one.
const char* const kShaderPropertyFlagNames[kShaderPropertyFlagCount] = {
    "HideInInspector", "PerRendererData", "NoScaleOffset", "Normal", "HDR", "Gamma"};
const char* const kShaderPropertyFlagSynonyms[kShaderPropertyFlagCount] = {nullptr, nullptr, nullptr,
                                                                          nullptr, nullptr, "sRGB"};

template <class TransferFunction>
void SerializedTextureProperty::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_DefaultName, "m_DefaultName");
    TransferEnumWithNameForceIntSize(transfer, m_TexDim, "m_TexDim");
}

template <class TransferFunction>
void SerializedProperty::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_Description, "m_Description");
    TransferRecordList(transfer, m_Attributes, "m_Attributes");
    // The stored 32-bit value is kept only when it fits the byte the type is held in; a
    // value that does not fit names no type and leaves the member as it was.
    std::int32_t type = m_Type;
    // The local carries the member out when writing and takes the stored value when reading; the
    // member is assigned only afterwards, under the range test.
    transfer.Transfer(type, "m_Type");
    // If a reader did not find the field, the type is left untouched. A stored 4, say, becomes
    // kTexture, while 200 fails the range test.
    if (FieldWasRead(transfer) && type >= -128 && type <= 127)
        m_Type = static_cast<SerializedPropertyType>(type);
    transfer.Transfer(m_Flags, "m_Flags");
    transfer.Transfer(m_DefValue[0], "m_DefValue[0]");
    transfer.Transfer(m_DefValue[1], "m_DefValue[1]");
    transfer.Transfer(m_DefValue[2], "m_DefValue[2]");
    transfer.Transfer(m_DefValue[3], "m_DefValue[3]");
    transfer.Transfer(m_DefTexture, "m_DefTexture");
}

template <class TransferFunction>
void SerializedProperties::Transfer(TransferFunction& transfer)
{
    TransferRecordList(transfer, m_Props, "m_Props");
}

template <class TransferFunction>
void SerializedSubShader::Transfer(TransferFunction& transfer)
{
    TransferRecordList(transfer, m_Passes, "m_Passes");
    transfer.Transfer(m_Tags, "m_Tags");
    transfer.Transfer(m_LOD, "m_LOD");
}

template <class TransferFunction>
void SerializedShaderDependency::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(from, "from");
    transfer.Transfer(to, "to");
}

template <class TransferFunction>
void SerializedShader::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the stored order; reordering them changes the layout that
    // readers of existing files expect.
    transfer.Transfer(m_PropInfo, "m_PropInfo");
    TransferRecordList(transfer, m_SubShaders, "m_SubShaders");
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_CustomEditorName, "m_CustomEditorName");
    transfer.Transfer(m_FallbackName, "m_FallbackName");
    TransferRecordList(transfer, m_Dependencies, "m_Dependencies");
    transfer.Transfer(m_DisableNoSubshadersMessage, "m_DisableNoSubshadersMessage");
    // Pads the stream after the trailing bool so anything transferred next starts aligned.
    transfer.Align();
}

template <class TransferFunction>
void TransferShaderPlatformTables(TransferFunction& transfer, ShaderPlatformTablesReadHook hook, void* userData,
                                  const ShaderPlatformTables* written)
{
    // Writing keeps no programs: the tables are written as they are here, empty, unless the
    // caller brings its own.
    ShaderPlatformTables tables;
    // The caller's tables are copied only when writing. On a read they are ignored, and the stored
    // values land in the local temporaries.
    if (written != nullptr && !transfer.IsReading())
    {
        tables.platforms = written->platforms;
        tables.offsets = written->offsets;
        tables.compressedLengths = written->compressedLengths;
        tables.decompressedLengths = written->decompressedLengths;
        tables.compressedBlob = written->compressedBlob;
    }
    transfer.Transfer(tables.platforms, "platforms");
    transfer.Transfer(tables.offsets, "offsets");
    transfer.Transfer(tables.compressedLengths, "compressedLengths");
    transfer.Transfer(tables.decompressedLengths, "decompressedLengths");
    transfer.Transfer(tables.compressedBlob, "compressedBlob");
    // The hook runs only on reads and must copy what it needs, since the temporaries are destroyed
    // when this function returns.
    if (transfer.IsReading() && hook != nullptr)
        hook(tables, userData);
}

PLX_INSTANTIATE_SHADER_RECORD(SerializedTextureProperty)
PLX_INSTANTIATE_SHADER_RECORD(SerializedProperty)
PLX_INSTANTIATE_SHADER_RECORD(SerializedProperties)
PLX_INSTANTIATE_SHADER_RECORD(SerializedSubShader)
PLX_INSTANTIATE_SHADER_RECORD(SerializedShaderDependency)
PLX_INSTANTIATE_SHADER_RECORD(SerializedShader)

template void TransferShaderPlatformTables<GenerateTypeTreeTransfer>(GenerateTypeTreeTransfer&,
                                                                     ShaderPlatformTablesReadHook, void*,
                                                                     const ShaderPlatformTables*);
template void TransferShaderPlatformTables<SafeBinaryRead>(SafeBinaryRead&, ShaderPlatformTablesReadHook, void*,
                                                           const ShaderPlatformTables*);
template void TransferShaderPlatformTables<StreamedBinaryRead<false>>(StreamedBinaryRead<false>&,
                                                                      ShaderPlatformTablesReadHook, void*,
                                                                      const ShaderPlatformTables*);
template void TransferShaderPlatformTables<StreamedBinaryWrite<false>>(StreamedBinaryWrite<false>&,
                                                                       ShaderPlatformTablesReadHook, void*,
                                                                       const ShaderPlatformTables*);
template void TransferShaderPlatformTables<RemapPPtrTransfer>(RemapPPtrTransfer&, ShaderPlatformTablesReadHook, void*,
                                                              const ShaderPlatformTables*);
} // namespace Quellform
