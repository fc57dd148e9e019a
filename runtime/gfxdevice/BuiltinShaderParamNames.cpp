/*
 * Maps the engine's built-in shader parameter names to indices and back. Four name tables
 * (vectors, matrices, per-instance matrices and default textures) have positions that are the
 * built-in indices. Initialization loads each table, with its synonyms and array names, into a
 * ParamNameLookup held behind one heap pointer, and every name query goes through that pointer.
 * Index-to-name queries and IsBuiltinArrayName read the tables directly, so they work without
 * initialization. Array sizes come from the lookups and are 1 when the lookups are absent.
 */
#include "runtime/gfxdevice/BuiltinShaderParamNames.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/ParamNameLookup.h"

#include <cstring>
#include <iterator>

namespace
{
// Index order is the built-in index.
const char* const kVectorNames[] = {
    "plenx_LightColor0", "plenx_LightColor1", "plenx_LightColor2", "plenx_LightColor3",
    "plenx_LightColor4", "plenx_LightColor5", "plenx_LightColor6", "plenx_LightColor7",
    "plenx_LightPosition0", "plenx_LightPosition1", "plenx_LightPosition2", "plenx_LightPosition3",
    "plenx_LightPosition4", "plenx_LightPosition5", "plenx_LightPosition6", "plenx_LightPosition7",
    "plenx_SpotDirection0", "plenx_SpotDirection1", "plenx_SpotDirection2", "plenx_SpotDirection3",
    "plenx_SpotDirection4", "plenx_SpotDirection5", "plenx_SpotDirection6", "plenx_SpotDirection7",
    "plenx_LightAtten0", "plenx_LightAtten1", "plenx_LightAtten2", "plenx_LightAtten3",
    "plenx_LightAtten4", "plenx_LightAtten5", "plenx_LightAtten6", "plenx_LightAtten7",
    "plenx_VertexLightParams",                                     // 32
    "glstate_lightmodel_ambient",                                  // 33
    "_WorldSpaceLightPos0",                                        // 34
    "_LightColor0",                                                // 35
    "_WorldSpaceCameraPos",                                        // 36
    "plenx_WorldTransformParams",                                  // 37
    "_ProjectionParams",                                           // 38
    "_ScreenParams",                                               // 39
    "_ZBufferParams",                                              // 40
    "plenx_OrthoParams",                                           // 41
    "_LightPositionRange",                                         // 42
    "_LightProjectionParams",                                      // 43
    "plenx_Ambient",                                               // 44
    "plenx_LightmapFade",                                          // 45
    "plenx_OcclusionMaskSelector",                                 // 46
    "plenx_ProbesOcclusion",                                       // 47
    "_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2", "_ShadowOffsets3", // 48-51
    "_LightShadowData",                                            // 52
    "plenx_LightShadowBias",                                       // 53
    "_LightSplitsNear",                                            // 54
    "_LightSplitsFar",                                             // 55
    "plenx_ShadowSplitSpheres0", "plenx_ShadowSplitSpheres1", "plenx_ShadowSplitSpheres2",
    "plenx_ShadowSplitSpheres3",                                   // 56-59
    "plenx_ShadowSplitSqRadii",                                    // 60
    "plenx_ShadowCascadeScales",                                   // 61
    "plenx_ShadowFadeCenterAndType",                               // 62
    "plenx_ShadowColor",                                           // 63
    "plenx_LODFade",                                               // 64
    "plenx_LightmapST",                                            // 65
    "plenx_DynamicLightmapST",                                     // 66
    "plenx_SHAr", "plenx_SHAg", "plenx_SHAb", "plenx_SHBr", "plenx_SHBg", "plenx_SHBb", "plenx_SHC", // 67-73
    "_Time", "_SinTime", "_CosTime", "_PiTime",                    // 74-77
    "plenx_DeltaTime",                                             // 78
    "plenx_4LightPosX0", "plenx_4LightPosY0", "plenx_4LightPosZ0", "plenx_4LightAtten0", // 79-82
    "plenx_FogStart", "plenx_FogEnd", "plenx_FogDensity", "plenx_FogColor", "plenx_FogParams", // 83-87
    "plenx_CameraWorldClipPlanes0", "plenx_CameraWorldClipPlanes1", "plenx_CameraWorldClipPlanes2",
    "plenx_CameraWorldClipPlanes3", "plenx_CameraWorldClipPlanes4", "plenx_CameraWorldClipPlanes5", // 88-93
    "plenx_AmbientSky", "plenx_AmbientEquator", "plenx_AmbientGround", // 94-96
    "plenx_IndirectSpecColor",                                     // 97
    "plenx_SpecCube0_HDR", "plenx_SpecCube0_BoxMax", "plenx_SpecCube0_BoxMin",
    "plenx_SpecCube0_ProbePosition",                               // 98-101
    "plenx_SpecCube1_HDR", "plenx_SpecCube1_BoxMax", "plenx_SpecCube1_BoxMin",
    "plenx_SpecCube1_ProbePosition",                               // 102-105
    "plenx_BillboardNormal", "plenx_BillboardTangent", "plenx_BillboardCameraParams", // 106-108
    "plenx_ProbeVolumeMin", "plenx_ProbeVolumeSizeInv", "plenx_ProbeVolumeParams",   // 109-111
    "plenx_StereoEyeIndex",                                        // 112
    "plenx_LightIndicesOffsetAndCount",                            // 113
    "plenx_4LightIndices0", "plenx_4LightIndices1",                // 114-115
    "plenx_MotionVectorsParams",                                   // 116
};

// Positions follow BuiltinShaderMatrixParam; "plenx_WorldToShadow0" to "3" fill indices 6 to 9.
const char* const kMatrixNames[] = {
    "glstate_matrix_projection",
    "plenx_MatrixV",
    "plenx_MatrixInvV",
    "plenx_MatrixVP",
    "plenx_WorldToCamera",
    "plenx_CameraToWorld",
    "plenx_WorldToShadow0", "plenx_WorldToShadow1", "plenx_WorldToShadow2", "plenx_WorldToShadow3",
    "plenx_LightmapMatrix",
    "plenx_Projector",
    "plenx_ProjectorDistance",
    "plenx_ProjectorClip",
    "plenx_GUIClipTextureMatrix",
    "plenx_WorldToLight",
    "plenx_CameraProjection",
    "plenx_CameraInvProjection",
    "plenx_ProbeVolumeWorldToObject",
    "plenx_MatrixPreviousM",
    "plenx_MatrixPreviousVP",
    "plenx_MatrixNonJitteredVP",
};

// Positions follow ShaderInstanceMatrixParam. Some names also appear in kMatrixNames at other
// indices, for example "glstate_matrix_projection" is 0 there and 4 here; the lookups are
// separate, so each resolves the name to its own index.
const char* const kInstanceMatrixNames[] = {
    "plenx_ObjectToWorld", "plenx_WorldToObject", "plenx_MatrixV",
    "plenx_MatrixInvV",    "glstate_matrix_projection", "plenx_MatrixVP",
};

const char* const kTexEnvNames[] = {
    "white", "black", "red", "gray", "grey", "grayscaleRamp", "greyscaleRamp", "bump",
    "blackCube", "lightmap", "plenx_Lightmap", "plenx_LightmapInd", "plenx_ShadowMask",
    "plenx_DynamicLightmap", "plenx_DynamicDirectionality", "plenx_DynamicNormal",
    "_DitherMaskLOD", "_DitherMaskLOD2D", "plenx_RandomRotation16", "plenx_NHxRoughness",
    "plenx_SpecCube0", "plenx_SpecCube1", "plenx_ProbeVolumeSH",
};

// Each table's length must equal its count constant, so adding a name without raising the count
// fails to compile.
static_assert(std::size(kVectorNames) == kShaderVecBuiltinCount);
static_assert(std::size(kMatrixNames) == kShaderMatBuiltinCount);
static_assert(std::size(kInstanceMatrixNames) == kShaderInstanceMatCount);
static_assert(std::size(kTexEnvNames) == kShaderTexEnvBuiltinCount);

// A second name that resolves to an existing table index.
struct NamedIndex
{
    const char* name;
    int index;
};

// Only lights 0 to 3 have these names; light n's position maps to 8 + n, for example
// "glstate_light2_position" maps to 10.
const NamedIndex kVectorSynonyms[] = {
    {"glstate_light0_diffuse", 0},       {"glstate_light1_diffuse", 1},
    {"glstate_light2_diffuse", 2},       {"glstate_light3_diffuse", 3},
    {"glstate_light0_position", 8},      {"glstate_light1_position", 9},
    {"glstate_light2_position", 10},     {"glstate_light3_position", 11},
    {"glstate_light0_attenuation", 24},  {"glstate_light1_attenuation", 25},
    {"glstate_light2_attenuation", 26},  {"glstate_light3_attenuation", 27},
    {"glstate_light0_spotDirection", 16}, {"glstate_light1_spotDirection", 17},
    {"glstate_light2_spotDirection", 18}, {"glstate_light3_spotDirection", 19},
};

// Several names can share one index: "_World2Shadow" and "_World2Shadow0" both map to 6.
const NamedIndex kMatrixSynonyms[] = {
    {"_World2Shadow", 6},       {"_World2Shadow0", 6},       {"_World2Shadow1", 7},
    {"_World2Shadow2", 8},      {"_World2Shadow3", 9},       {"plenx_World2Shadow", 6},
    {"plenx_World2Shadow0", 6}, {"plenx_World2Shadow1", 7},  {"plenx_World2Shadow2", 8},
    {"plenx_World2Shadow3", 9}, {"_WorldToCamera", 4},       {"_CameraToWorld", 5},
    {"_GUIClipTextureMatrix", 14}, {"_LightMatrix0", 15},    {"_Projector", 11},
    {"_ProjectorDistance", 12}, {"_ProjectorClip", 13},
};

const NamedIndex kInstanceMatrixSynonyms[] = {
    {"_Object2World", 0},
    {"_World2Object", 1},
};

// A base name covering size consecutive indices from firstIndex; for example {"plenx_LightColor",
// 0, 8} covers 0 to 7.
struct ArrayName
{
    const char* name;
    int firstIndex;
    int size;
};

const ArrayName kVectorArrays[] = {
    {"plenx_LightColor", 0, 8},       {"plenx_LightPosition", 8, 8}, {"plenx_SpotDirection", 16, 8},
    {"plenx_LightAtten", 24, 8},      {"_ShadowOffsets", 48, 4},     {"plenx_ShadowSplitSpheres", 56, 4},
    {"plenx_CameraWorldClipPlanes", 88, 6},
};

const ArrayName kMatrixArrays[] = {
    {"plenx_WorldToShadow", 6, 4},
};

struct BuiltinParamLookups
{
    ParamNameLookup instanceMatrices;
    ParamNameLookup vectors;
    ParamNameLookup matrices;
    ParamNameLookup texEnvs;
};

// Null until InitializeBuiltinShaderParamNames runs; every name query checks it.
BuiltinParamLookups* s_Lookups = nullptr;

template <std::size_t kCount>
void AddSynonyms(ParamNameLookup& lookup, const NamedIndex (&synonyms)[kCount])
{
    for (const NamedIndex& synonym : synonyms)
        lookup.AddName(synonym.name, synonym.index);
}

template <std::size_t kCount>
void AddArrays(ParamNameLookup& lookup, const ArrayName (&arrays)[kCount])
{
    for (const ArrayName& array : arrays)
        lookup.AddArrayName(array.name, array.firstIndex, array.size);
}

// Casting to unsigned lets one comparison reject negative indices too: -1 becomes 0xFFFFFFFF,
// which is not below count, so it gets "<noninit>".
const char* NameAt(const char* const* names, int count, int index)
{
    return static_cast<unsigned>(index) < static_cast<unsigned>(count) ? names[index] : "<noninit>";
}

// A pointer to member picks one of the four lookups, so the null check lives in one place.
bool Find(ParamNameLookup BuiltinParamLookups::*lookup, const char* name, int* outIndex)
{
    return s_Lookups != nullptr && (s_Lookups->*lookup).Find(name, outIndex);
}

// Without lookups, every index reports a size of 1.
int ArraySize(ParamNameLookup BuiltinParamLookups::*lookup, int index)
{
    return s_Lookups != nullptr ? (s_Lookups->*lookup).GetArraySize(index) : 1;
}
} // namespace

void InitializeBuiltinShaderParamNames()
{
    // An early return on the second call keeps the lookups from being rebuilt or leaked.
    if (s_Lookups != nullptr)
        return;
    s_Lookups = PLX_NEW(BuiltinParamLookups, kMemGfxDevice)();

    ParamNameLookup& instance = s_Lookups->instanceMatrices;
    instance.AddBuiltinNames(kInstanceMatrixNames, kShaderInstanceMatCount, false);
    AddSynonyms(instance, kInstanceMatrixSynonyms);
    // Sort comes after all names, synonyms and array names of a lookup are added.
    instance.Sort();

    ParamNameLookup& vectors = s_Lookups->vectors;
    vectors.AddBuiltinNames(kVectorNames, kShaderVecBuiltinCount, true);
    AddSynonyms(vectors, kVectorSynonyms);
    AddArrays(vectors, kVectorArrays);
    vectors.Sort();

    ParamNameLookup& matrices = s_Lookups->matrices;
    matrices.AddBuiltinNames(kMatrixNames, kShaderMatBuiltinCount, true);
    AddSynonyms(matrices, kMatrixSynonyms);
    AddArrays(matrices, kMatrixArrays);
    matrices.Sort();

    ParamNameLookup& texEnvs = s_Lookups->texEnvs;
    // Default textures have no synonyms or array names.
    texEnvs.AddBuiltinNames(kTexEnvNames, kShaderTexEnvBuiltinCount, false);
    texEnvs.Sort();
}

void CleanupBuiltinShaderParamNames()
{
    // Frees with the same memory label the lookups were allocated with.
    PLX_DELETE(s_Lookups, kMemGfxDevice);
}

bool IsShaderInstanceMatrixParam(const char* name, int* outIndex)
{
    return Find(&BuiltinParamLookups::instanceMatrices, name, outIndex);
}

bool IsVectorBuiltinParam(const char* name, int* outIndex)
{
    return Find(&BuiltinParamLookups::vectors, name, outIndex);
}

bool IsMatrixBuiltinParam(const char* name, int* outIndex)
{
    return Find(&BuiltinParamLookups::matrices, name, outIndex);
}

bool IsTexEnvBuiltinParam(const char* name, int* outIndex)
{
    return Find(&BuiltinParamLookups::texEnvs, name, outIndex);
}

// Reads the table directly, so it works before initialization and gives table names only.
const char* GetShaderInstanceMatrixParamName(int index)
{
    return NameAt(kInstanceMatrixNames, kShaderInstanceMatCount, index);
}

const char* GetBuiltinVectorParamName(int index)
{
    return NameAt(kVectorNames, kShaderVecBuiltinCount, index);
}

const char* GetBuiltinMatrixParamName(int index)
{
    return NameAt(kMatrixNames, kShaderMatBuiltinCount, index);
}

const char* GetBuiltinTexEnvParamName(int index)
{
    return NameAt(kTexEnvNames, kShaderTexEnvBuiltinCount, index);
}

// A linear strcmp scan over the two array lists that needs no lookups. Only base names match, so
// "plenx_LightColor0" returns false.
bool IsBuiltinArrayName(const char* name)
{
    if (name == nullptr)
        return false;
    for (const ArrayName& array : kVectorArrays)
        if (std::strcmp(array.name, name) == 0)
            return true;
    for (const ArrayName& array : kMatrixArrays)
        if (std::strcmp(array.name, name) == 0)
            return true;
    return false;
}

// The enum value is passed straight through as the lookup index.
int GetBuiltinVectorParamArraySize(BuiltinShaderVectorParam index)
{
    return ArraySize(&BuiltinParamLookups::vectors, index);
}

int GetBuiltinMatrixParamArraySize(BuiltinShaderMatrixParam index)
{
    return ArraySize(&BuiltinParamLookups::matrices, index);
}
