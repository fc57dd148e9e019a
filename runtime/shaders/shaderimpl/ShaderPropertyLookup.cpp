/*
 * Looks up shader property values for GPU program parameters and render states, and fills the
 * device's per-frame time built-ins. A built-in name packs a table kind in the top two bits of its
 * index and an entry number in the low thirty, and is read from the current device's
 * BuiltinShaderParamValues. Any other name is searched in the first sheet, then in the second.
 * Each getter returns a pointer into a sheet, a device table or a static fallback, together with
 * where the value came from. UpdateGlobalShaderProperties writes its time vectors into the same
 * device tables that built-in lookups read.
 */
#include "runtime/shaders/shaderimpl/ShaderPropertyLookup.h"

#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/BuiltinShaderParamValues.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/input/TimeManager.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/shaders/shaderimpl/BuiltinTexturesStandIn.h"
#include "runtime/shaders/shaderimpl/ShaderRuntimeSetup.h"

#include <algorithm>
#include <cmath>

namespace Quellform
{
namespace
{
// These statics exist for their addresses: a miss still returns a readable pointer to a zero
// value.
const float kDefaultFloat = 0.0f;
const Vector4f kZeroVector;

const BuiltinShaderParamValues& GetBuiltins()
{
    // A thread without a device (tools, early start) reads the tables' start values.
    static const BuiltinShaderParamValues s_NoDevice;
    const GfxDevice* device = GetUncheckedGfxDevice();
    return device != nullptr ? device->GetBuiltinParamValues() : s_NoDevice;
}

// The top two bits select the table: 0x40000000 is vectors, 0x80000000 is matrices, and
// FromBuiltins treats any other value as texture records.
std::uint32_t Kind(FastPropertyName name)
{
    return static_cast<std::uint32_t>(name.index) & 0xC0000000u;
}
// The low thirty bits hold the entry number. For example, index 0x80000005 gives kind 0x80000000
// and number 5.
int BuiltinNumber(FastPropertyName name)
{
    return static_cast<int>(static_cast<std::uint32_t>(name.index) & 0x3FFFFFFFu);
}

// Searches the first sheet, then the second, for the name with the given type, and the first hit
// wins, so a material value shadows a global one. A hit reports the sheet's value pointer, the
// offset and array size decoded from its descriptor, and the sheet position as the source (0 is
// kSourceFirstSheet, 1 is kSourceSecondSheet). A null sheet is skipped.
template <typename T>
shaderprops::PropertyLookup<T> FromSheets(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                                          FastPropertyName name, ShaderPropertySheet::PropertyType type,
                                          const T* fallback)
{
    const ShaderPropertySheet* sheets[2] = {first, second};
    for (int s = 0; s < 2; ++s)
    {
        if (sheets[s] == nullptr)
            continue;
        const int i = sheets[s]->FindPropertyIndex(name, type);
        if (i >= 0)
        {
            const std::uint32_t desc = sheets[s]->GetDescriptor(i);
            return {static_cast<const T*>(sheets[s]->GetValuePtr(i)),
                    static_cast<std::int32_t>(ShaderPropertySheet::GetOffset(desc)),
                    static_cast<std::uint32_t>(ShaderPropertySheet::GetArraySize(desc)),
                    static_cast<shaderprops::PropertySource>(s)};
        }
    }
    // Neither sheet has the name, so the result is the static fallback with index -1 and array
    // size 1.
    return {fallback, -1, 1, shaderprops::kSourceDefault};
}

// A built-in name reads the device's table its top bits name, whatever the getter's type:
// the value's storage, the built-in's number and the table's array size.
template <typename T> shaderprops::PropertyLookup<T> FromBuiltins(FastPropertyName name, const T* fallback)
{
    const BuiltinShaderParamValues& builtins = GetBuiltins();
    const int number = BuiltinNumber(name);
    switch (Kind(name))
    {
    case 0x40000000u:
        // An out-of-range number falls through to the default instead of indexing the table.
        if (number < kShaderVecBuiltinCount)
        {
            const BuiltinShaderVectorParam param = static_cast<BuiltinShaderVectorParam>(number);
            // Here the index field carries the built-in's number, not a byte offset.
            return {reinterpret_cast<const T*>(&builtins.GetVectorParam(param)), number,
                    static_cast<std::uint32_t>(GetBuiltinVectorParamArraySize(param)), shaderprops::kSourceBuiltin};
        }
        break;
    case 0x80000000u:
        if (number < kShaderMatBuiltinCount)
        {
            const BuiltinShaderMatrixParam param = static_cast<BuiltinShaderMatrixParam>(number);
            return {reinterpret_cast<const T*>(&builtins.GetMatrixParam(param)), number,
                    static_cast<std::uint32_t>(GetBuiltinMatrixParamArraySize(param)), shaderprops::kSourceBuiltin};
        }
        break;
    default:
        // Texture records have no array form, so their array size is 1.
        if (number < kShaderTexEnvBuiltinCount)
            return {reinterpret_cast<const T*>(&builtins.GetTexEnvParam(number)), number, 1,
                    shaderprops::kSourceBuiltin};
        break;
    }
    return {fallback, -1, 1, shaderprops::kSourceDefault};
}

// A record counts only when its texture ID is valid and, unless kTexDimAny is wanted, it is bound
// with exactly the wanted dimension.
bool Accepts(const TexEnv& env, TextureDimension wanted)
{
    return env.textureID.IsValid() && (wanted == kTexDimAny || env.boundDimension == wanted);
}

// The device record of a built-in texture name that holds an accepted texture, or null.
const TexEnv* BuiltinTexture(FastPropertyName name, TextureDimension wanted)
{
    // Only the texture-record kind qualifies, so vector and matrix built-ins never stand in for a
    // texture.
    if (!name.IsBuiltin() || Kind(name) != 0xC0000000u || BuiltinNumber(name) >= kShaderTexEnvBuiltinCount)
        return nullptr;
    const TexEnv& env = GetBuiltins().GetTexEnvParam(BuiltinNumber(name));
    return Accepts(env, wanted) ? &env : nullptr;
}
} // namespace

namespace shaderprops
{
// The name is checked in this order: an invalid name gives 0.0f with kSourceUnset, a built-in name
// reads the device table, and any other name searches the two sheets.
PropertyLookup<float> GetFloat(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                               FastPropertyName name)
{
    if (!name.IsValid())
        return {&kDefaultFloat, -1, 1, kSourceUnset};
    if (name.IsBuiltin())
        return FromBuiltins(name, &kDefaultFloat);
    return FromSheets(first, second, name, ShaderPropertySheet::kFloat, &kDefaultFloat);
}

PropertyLookup<Vector4f> GetVector(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                                   FastPropertyName name)
{
    if (!name.IsValid())
        return {&kZeroVector, -1, 1, kSourceUnset};
    if (name.IsBuiltin())
        return FromBuiltins(name, &kZeroVector);
    return FromSheets(first, second, name, ShaderPropertySheet::kVector, &kZeroVector);
}

// A miss yields the identity matrix rather than zeros.
PropertyLookup<Matrix4x4f> GetMatrix(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                                     FastPropertyName name)
{
    if (!name.IsValid())
        return {&Matrix4x4f::identity, -1, 1, kSourceUnset};
    if (name.IsBuiltin())
        return FromBuiltins(name, &Matrix4x4f::identity);
    return FromSheets(first, second, name, ShaderPropertySheet::kMatrix, &Matrix4x4f::identity);
}

// The search goes in this order. First, a built-in name whose record is accepted. Then, for each
// sheet in turn, the sheet's own record if accepted, or else the built-in named by the record's
// defaultTextureName if that one is accepted. Last, the default record for the wanted dimension
// and multisample flag. Unlike the other getters, an invalid name ends at that default and reports
// kSourceDefault, never kSourceUnset.
PropertyLookup<TexEnv> GetTexEnv(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                                 FastPropertyName name, TextureDimension wanted, bool multisampled)
{
    if (name.IsValid() && name.IsBuiltin())
        if (const TexEnv* builtin = BuiltinTexture(name, wanted))
            return {builtin, BuiltinNumber(name), 1, kSourceBuiltin};
    if (name.IsValid())
    {
        const ShaderPropertySheet* sheets[2] = {first, second};
        for (int s = 0; s < 2; ++s)
        {
            if (sheets[s] == nullptr)
                continue;
            const int i = sheets[s]->FindPropertyIndex(name, ShaderPropertySheet::kTexture);
            if (i < 0)
                continue;
            const TexEnv& env = sheets[s]->GetTextureValue(i).m_TexEnv;
            if (Accepts(env, wanted))
                return {&env, static_cast<std::int32_t>(ShaderPropertySheet::GetOffset(sheets[s]->GetDescriptor(i))),
                        1, static_cast<PropertySource>(s)};
            // A sheet entry with no usable texture ends the search only when its substitute fits;
            // otherwise the second sheet is still tried.
            if (const TexEnv* substitute = BuiltinTexture(env.defaultTextureName, wanted))
                return {substitute, BuiltinNumber(env.defaultTextureName), 1, kSourceBuiltin};
        }
    }
    return {&builtintex::GetDefaultTexEnv(wanted, multisampled), -1, 1, kSourceDefault};
}

// Built-in names get no special handling here and go through the sheet search like any other name.
PropertyLookup<ComputeBufferID> GetComputeBuffer(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                                                 FastPropertyName name)
{
    if (!name.IsValid())
        return {&kDefaultComputeBufferID, -1, 1, kSourceUnset};
    const ShaderPropertySheet* sheets[2] = {first, second};
    for (int s = 0; s < 2; ++s)
    {
        if (sheets[s] == nullptr)
            continue;
        const int i = sheets[s]->FindPropertyIndex(name, ShaderPropertySheet::kBuffer);
        // A sheet entry whose buffer is not valid is passed over, so the second sheet's buffer can
        // show through.
        if (i >= 0 && sheets[s]->GetBufferValue(i).IsValid())
            return {static_cast<const ComputeBufferID*>(sheets[s]->GetValuePtr(i)),
                    static_cast<std::int32_t>(ShaderPropertySheet::GetOffset(sheets[s]->GetDescriptor(i))), 1,
                    static_cast<PropertySource>(s)};
    }
    return {&kDefaultComputeBufferID, -1, 1, kSourceDefault};
}
} // namespace shaderprops

// Fills one texture binding. When the texture's multisample flag disagrees with the sampler's, it
// logs an error, keeps the texture's flag and binds the default texture of the bound dimension.
// Otherwise it binds this texture, or that dimension's default when the ID is invalid.
void TexEnv::PrepareData(int textureIndex, int samplerIndex, bool multisampledSampler, GfxTextureParam* out) const
{
    out->textureIndex = textureIndex;
    out->samplerIndex = samplerIndex;
    const bool textureMultisampled = multisampled != 0;
    const TextureDimension dimension = static_cast<TextureDimension>(boundDimension);
    if (textureMultisampled != multisampledSampler)
    {
        if (textureMultisampled)
            ErrorString("A multisampled texture being bound to a non-multisampled sampler. Disabling in order to "
                        "avoid undefined behavior. Please use Texture2DMS in the shader.");
        else
            ErrorString("A non-multisampled texture being bound to a multisampled sampler. Disabling in order to "
                        "avoid undefined behavior. Please enable the bindMS flag on the texture.");
        out->multisampled = textureMultisampled;
        out->texture = builtintex::GetDefaultTexture(dimension);
        return;
    }
    out->multisampled = multisampledSampler;
    out->texture = textureID.IsValid() ? textureID : builtintex::GetDefaultTexture(dimension);
}

void UpdateGlobalShaderProperties(float time)
{
    // Without a time manager, the negative time becomes 0.
    if (time < 0.0f)
    {
        const TimeManager* clock = GetTimeManagerPtr();
        time = clock != nullptr ? static_cast<float>(clock->GetTimeSinceLevelLoad()) : 0.0f;
    }
    GfxDevice* device = GetUncheckedGfxDevice();
    // The values go only into the calling thread's device tables; without a device the call does
    // nothing.
    if (device == nullptr)
        return;
    BuiltinShaderParamValues& values = device->GetBuiltinParamValues();
    // Each name's vector slot is looked up by name on every call; the index starts at 0 before
    // IsVectorBuiltinParam fills it.
    const auto vector = [](const char* name) {
        int index = 0;
        IsVectorBuiltinParam(name, &index);
        return static_cast<BuiltinShaderVectorParam>(index);
    };
    static const char* const kNames[] = {"_Time", "_SinTime", "_CosTime", "_PiTime", "plenx_DeltaTime"};
    BuiltinShaderVectorParam params[5];
    for (int i = 0; i < 5; ++i)
        params[i] = vector(kNames[i]);

    const float t = time;
    // The components are t/20, t, 2t and 3t. For example, t = 10 gives (0.5, 10, 20, 30).
    values.SetVectorParam(params[0], Vector4f(t / 20.0f, t, t * 2.0f, t * 3.0f));
    // These are the sines of t/8, t/4, t/2 and t; the cosines below use the same divisors.
    values.SetVectorParam(params[1], Vector4f(std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t)));
    values.SetVectorParam(params[2], Vector4f(std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t)));
    const float pi = 3.1415927f;
    // For non-negative t, each multiple of t wraps into [0, pi). For example, t = 2 gives about
    // (2, 0.858, 2.858, 1.717).
    values.SetVectorParam(params[3], Vector4f(std::fmod(t, pi), std::fmod(2.0f * t, pi), std::fmod(3.0f * t, pi),
                                              std::fmod(4.0f * t, pi)));

    const TimeManager* clock = GetTimeManagerPtr();
    // Both deltas are clamped to [0.005, 0.2] before inversion, so the reciprocals stay within [5,
    // 200]. With no clock, the delta is 0, which clamps to 0.005 and gives a reciprocal of 200.
    const float delta = std::clamp(clock != nullptr ? clock->GetDeltaTime() : 0.0f, 0.005f, 0.2f);
    const float smooth = std::clamp(clock != nullptr ? clock->GetSmoothDeltaTime() : 0.0f, 0.005f, 0.2f);
    values.SetVectorParam(params[4], Vector4f(delta, 1.0f / delta, smooth, 1.0f / smooth));
    // The table is flagged as changed once, after all five writes.
    values.SetChanged();
}
} // namespace Quellform
