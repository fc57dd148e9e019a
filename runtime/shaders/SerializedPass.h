#pragma once
// A shader pass as shader assets store it: its kind, its fixed-function render state (every
// value a number or a shader property it follows), its programs per stage with their
// compiled variants, its tags and its name table. The names and keywords of every variant
// are written once per pass in the name table; writing with the streamed writer rebuilds
// the table first, both readers restore names and keyword sets after the pass is read.
// Plain values, copied deeply; one thread at a time (the name and keyword tables they
// consult take their own locks).

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/shaders/SerializedSubProgram.h"
#include "runtime/shaders/ShaderRecordTraits.h"
#include "runtime/shaders/shaderimpl/ShaderTags.h"

#include <cstdint>
#include <map>

namespace Quellform
{
// A fixed value (name unset) or the shader property it follows.
struct SerializedShaderFloatValue
{
    float val = 0.0f;
    FastPropertyName name;
    static const char* GetTypeString() { return "SerializedShaderFloatValue"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct SerializedShaderVectorValue
{
    SerializedShaderFloatValue x, y, z, w;
    FastPropertyName name;
    static const char* GetTypeString() { return "SerializedShaderVectorValue"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct SerializedShaderRTBlendState
{
    SerializedShaderFloatValue srcBlend, destBlend, srcBlendAlpha, destBlendAlpha, blendOp, blendOpAlpha, colMask;
    SerializedShaderRTBlendState();
    static const char* GetTypeString() { return "SerializedShaderRTBlendState"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct SerializedStencilOp
{
    SerializedShaderFloatValue pass, fail, zFail, comp;
    static const char* GetTypeString() { return "SerializedStencilOp"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

// Tags of a state, pass or sub-shader as interned ids; files hold their texts.
struct SerializedTagMap
{
    std::map<ShaderTagID, ShaderTagID> tags;
    static const char* GetTypeString() { return "SerializedTagMap"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct SerializedShaderState
{
    core::string m_Name;
    SerializedShaderFloatValue zClip, zTest, zWrite, culling, offsetFactor, offsetUnits, alphaToMask;
    SerializedShaderRTBlendState rtBlend[8];
    SerializedStencilOp stencilOp, stencilOpFront, stencilOpBack;
    SerializedShaderFloatValue stencilReadMask, stencilWriteMask, stencilRef;
    SerializedShaderFloatValue fogStart, fogEnd, fogDensity;
    SerializedShaderVectorValue fogColor;
    std::int32_t fogMode = -1;
    std::int32_t gpuProgramID = -1;
    SerializedTagMap m_Tags;
    std::int32_t m_LOD = 0;
    bool lighting = false;
    bool rtSeparateBlend = false;

    static const char* GetTypeString() { return "SerializedShaderState"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

// The compiled variants of one stage.
struct SerializedProgram
{
    dynamic_array<SerializedSubProgram> m_SubPrograms;
    static const char* GetTypeString() { return "SerializedProgram"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

class SerializedPass
{
public:
    enum PassType : std::int32_t
    {
        kPassTypeNormal = 0,
        kPassTypeUse = 1,
        kPassTypeGrab = 2,
    };

    // Rebuilds the name table, every record's name index and every variant's keyword
    // indices from the names and keyword sets in memory. False when a keyword could not be
    // written (its name index does not fit 16 bits; the keyword is left out and logged).
    bool CreateNamesTable();
    // Restores every record's name and every variant's keyword set from the table (keywords
    // are registered in the keyword table).
    void ReconstructNamesFromTable();

    static const char* GetTypeString() { return "SerializedPass"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    PassType m_Type = kPassTypeNormal;
    SerializedShaderState m_State;
    std::uint32_t m_ProgramMask = 0;
    // Indexed by ShaderType; slot 0 (no stage) is never stored.
    SerializedProgram m_Programs[kShaderTypeCount];
    bool m_HasInstancingVariant = false;
    core::string m_UseName;
    core::string m_Name;
    core::string m_TextureName;
    SerializedTagMap m_Tags;
    std::map<core::string, std::int32_t> m_NameIndices;
};

// The index of the name in the table, inserted with the next index when new.
std::int32_t GetIndexForName(std::map<core::string, std::int32_t>& table, const core::string& name);
} // namespace Quellform

PLX_SHADER_RECORD_TRAITS(Quellform::SerializedShaderFloatValue, 8)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedShaderVectorValue, 36)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedShaderRTBlendState, 56)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedStencilOp, 32)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedTagMap, 4)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedShaderState, 4)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedProgram, 4)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedPass, 4)
