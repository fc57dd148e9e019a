#pragma once
// What a back end receives beside a compiled blob and gives back with the program: the shader
// runtime fills the sub-program's part first (name, binding words, serialized layout,
// keywords, names set), the back end makes the program's layout with CreateParams and reports
// the vertex channels it reads. The runtime takes the made layout over afterwards (set
// m_Params to null then); one still held is freed with the output.

#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/ShaderKeywordSet.h"

#include <cstdint>

struct CreateGpuProgramOutput
{
    CreateGpuProgramOutput() = default;
    ~CreateGpuProgramOutput();
    CreateGpuProgramOutput(const CreateGpuProgramOutput&) = delete;
    CreateGpuProgramOutput& operator=(const CreateGpuProgramOutput&) = delete;

    // A new empty layout (memory label 70, no per-instance matrices) held by the output.
    GpuProgramParameters* CreateParams();

    // The layout the back end made, null until CreateParams.
    GpuProgramParameters* m_Params = nullptr;
    // The vertex channels the program reads, -1 when the device did not say.
    std::int32_t channelMask = -1;
    // The sub-program's names set, which the back end adds the names it reads to.
    PropertyNamesSet* m_Names = nullptr;
    // The program's name (the caller fills it in first).
    core::string name;
    // The sub-program's binding words, which the created program receives.
    std::uint64_t m_BindingWords[4] = {~0ull, ~0ull, ~0ull, ~0ull};
    // The sub-program's serialized layout, for back ends that do not reflect their programs.
    GpuProgramParameters parameters;
    bool hasParameters = false;
    ShaderKeywordSet m_Keywords;
    // Whether a shader-compiler plug-in can compile this program type for these keywords.
    bool canCompile = true;
    // Per vertex channel, the program input it feeds (-1 none).
    std::int32_t channelBindings[kShaderChannelCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
