#pragma once
// Stand-in for GPU programs and their parameter layouts until they land: no program type
// can be created yet, and a parameter layout is only its list of named, typed entries (what
// a compiled sub-program hands to the device). The names stay.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

class GpuProgram;

// The component type of a value parameter.
enum ShaderParamType : std::int32_t
{
    kShaderParamFloat = 0,
    kShaderParamInt = 1,
    kShaderParamBool = 2,
    kShaderParamHalf = 3,
    kShaderParamShort = 4,
};

// The parameters a GPU program reads, as named entries in the order they were added.
class GpuProgramParameters
{
public:
    enum EntryKind : std::int32_t
    {
        kValue,
        kTexture,
        kBuffer,
        kConstantBuffer,
        kUAV,
        kSampler,
    };
    struct Entry
    {
        core::string name;
        EntryKind kind = kValue;
        ShaderParamType type = kShaderParamFloat;
        std::int32_t index = -1;
        std::int32_t arraySize = 0;
        std::int32_t rowCount = 1;
        std::int32_t columnCount = 1;
    };

    void AddEntry(const Entry& entry) { m_Entries.push_back(entry); }
    const dynamic_array<Entry>& GetEntries() const { return m_Entries; }
    bool IsEmpty() const { return m_Entries.empty(); }

private:
    dynamic_array<Entry> m_Entries;
};

// What the device gives back beside a new GPU program.
struct CreateGpuProgramOutput
{
    // The program's name as the device keeps it (the caller fills it in first).
    core::string name;
    // The layout the device made of the program, or empty when it made none.
    GpuProgramParameters parameters;
    bool hasParameters = false;
    // The vertex channels the program reads, -1 when the device did not say.
    std::int32_t channelMask = -1;
    // Whether a shader-compiler plug-in lets the program be compiled.
    bool canCompile = true;
    // Per vertex channel, the program input it feeds (-1 none).
    std::int32_t channelBindings[kShaderChannelCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// Null: the program type is not supported.
GpuProgram* CreateGpuProgram(ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& source,
                             CreateGpuProgramOutput& output);
