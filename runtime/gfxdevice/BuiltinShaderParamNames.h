#pragma once
// The engine's own shader uniforms: the names of the built-in vectors, matrices and default
// textures, their indices, the array sizes of the array-valued ones, and the per-instance
// matrices of instanced drawing. A property id of a built-in carries its table in the top
// two bits (vector 0x40000000, matrix 0x80000000, texture 0xC0000000, OR its index); ids
// below 0x40000000 are ordinary property names.
//
// The lookups are built once at start-up (InitializeBuiltinShaderParamNames) and read from
// any thread without a lock afterwards; before they are built, and after they are freed,
// every name lookup answers false.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

enum BuiltinShaderVectorParam : std::int32_t
{
    kShaderVecLightColor0 = 0,
    kShaderVecLightPosition0 = 8,
    kShaderVecSpotDirection0 = 16,
    kShaderVecLightAtten0 = 24,
    kShaderVecWorldSpaceCameraPos = 36,
    kShaderVecProjectionParams = 38,
    kShaderVecScreenParams = 39,
    kShaderVecShadowOffsets0 = 48,
    kShaderVecShadowSplitSpheres0 = 56,
    kShaderVecCameraWorldClipPlanes0 = 88,
    kShaderVecStereoEyeIndex = 112,
    kShaderVecMotionVectorsParams = 116,
    kShaderVecBuiltinCount = 117,
};

enum BuiltinShaderMatrixParam : std::int32_t
{
    kShaderMatProj = 0,
    kShaderMatView = 1,
    kShaderMatInvView = 2,
    kShaderMatViewProj = 3,
    kShaderMatWorldToCamera = 4,
    kShaderMatCameraToWorld = 5,
    kShaderMatWorldToShadow = 6, // 6 to 9
    kShaderMatLightmapMatrix = 10,
    kShaderMatProjector = 11,
    kShaderMatProjectorDistance = 12,
    kShaderMatProjectorClip = 13,
    kShaderMatGUIClip = 14,
    kShaderMatWorldToLight = 15,
    kShaderMatCameraProjection = 16,
    kShaderMatCameraInvProjection = 17,
    kShaderMatProbeVolumeWorldToObject = 18,
    kShaderMatPreviousM = 19,
    kShaderMatPreviousVP = 20,
    kShaderMatNonJitteredVP = 21,
    kShaderMatBuiltinCount = 22,
};

enum ShaderInstanceMatrixParam : std::int32_t
{
    kShaderInstanceMatObjectToWorld = 0,
    kShaderInstanceMatWorldToObject = 1,
    kShaderInstanceMatView = 2,
    kShaderInstanceMatInvView = 3,
    kShaderInstanceMatProj = 4,
    kShaderInstanceMatViewProj = 5,
    kShaderInstanceMatCount = 6,
};

inline constexpr int kShaderTexEnvBuiltinCount = 23;

inline constexpr std::int32_t kBuiltinVectorPropertyBit = 0x40000000;
inline constexpr std::int32_t kBuiltinMatrixPropertyBit = static_cast<std::int32_t>(0x80000000u);
inline constexpr std::int32_t kBuiltinTexEnvPropertyBit = static_cast<std::int32_t>(0xC0000000u);

// Builds the four lookups; a second call does nothing.
void InitializeBuiltinShaderParamNames();
// Frees them.
void CleanupBuiltinShaderParamNames();

bool IsShaderInstanceMatrixParam(const char* name, int* outIndex);
bool IsVectorBuiltinParam(const char* name, int* outIndex);
bool IsMatrixBuiltinParam(const char* name, int* outIndex);
bool IsTexEnvBuiltinParam(const char* name, int* outIndex);

// The table name of an index (never a synonym or array name); "<noninit>" outside the table.
const char* GetShaderInstanceMatrixParamName(int index);
const char* GetBuiltinVectorParamName(int index);
const char* GetBuiltinMatrixParamName(int index);
const char* GetBuiltinTexEnvParamName(int index);

// The seven vector array names and "plenx_WorldToShadow".
bool IsBuiltinArrayName(const char* name);
// The array size that starts at an index (1 for plain values and for indices inside an array).
int GetBuiltinVectorParamArraySize(BuiltinShaderVectorParam index);
int GetBuiltinMatrixParamArraySize(BuiltinShaderMatrixParam index);
