#include "runtime/shaders/shaderimpl/SubProgram.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/GpuProgram.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/shaders/shaderimpl/ShaderExtHooks.h"

#include <algorithm>

namespace Quellform
{
namespace
{
void DeleteSubProgram(SubProgram* subProgram)
{
    delete subProgram;
}

// Devices free the sub-programs handed to them through the runtime's deleter; installing it
// with the first sub-program means every sub-program a device meets has one. A function
// static makes the store happen once, before any thread can read it through a sub-program.
void InstallSubProgramDeleter()
{
    static const bool s_Installed = [] {
        g_DeleteSubProgram = &DeleteSubProgram;
        // The device and its render-thread client read a sub-program's program and layout
        // through these, without reaching up to the shader runtime.
        g_GetSubProgramGpuProgram = [](const SubProgram* subProgram) { return subProgram->GetGpuProgram(); };
        g_GetSubProgramParameters = [](const SubProgram* subProgram) -> const GpuProgramParameters* {
            return &subProgram->GetParameters();
        };
        return true;
    }();
    (void)s_Installed;
}
} // namespace

SubProgram::SubProgram(const char* name, ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& blob,
                       PropertyNamesSet* names, const ShaderKeywordSet& keywords)
    : m_Parameters(new GpuProgramParameters()), m_Keywords(keywords), m_ProgramType(type),
      m_Blob(blob, blob.get_memory_label()), m_Name(name != nullptr ? name : ""), m_PropertyNames(names)
{
    InstallSubProgramDeleter();
}

SubProgram::~SubProgram()
{
    DestroyGpuProgram();
    delete m_Parameters;
}

void SubProgram::DestroyGpuProgram()
{
    GpuProgram* program = m_GpuProgram.exchange(nullptr, std::memory_order_acq_rel);
    if (program == nullptr)
        return;
    // Also during shut-down, after the checked accessors stop answering.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->DestroyGpuProgram(program);
}

std::size_t SubProgram::GetBlobSize() const
{
    SpinReadWriteLock::AutoReadLock lock(m_CompileLock);
    return m_Blob.size();
}

void SubProgram::Compile()
{
    CreateGpuProgramOutput output;
    dynamic_array<std::uint8_t> blob;
    PropertyNamesSet localNames;
    ShaderKeywordSet keywords;
    {
        SpinReadWriteLock::AutoReadLock lock(m_CompileLock);
        if (GetGpuProgram() != nullptr)
            return;
        output.name = m_Name;
        output.m_Names = &localNames;
        output.m_Keywords = m_Keywords;
        blob = m_Blob;
        output.parameters = *m_Parameters;
        keywords = m_Keywords;
        std::copy(std::begin(m_ChannelBindings), std::end(m_ChannelBindings), std::begin(output.channelBindings));
    }
    output.canCompile = ShaderExtCanCompileGpuProgram(keywords, m_ProgramType);

    GfxDevice* device = GetUncheckedGfxDevice();
    GpuProgram* program = device != nullptr ? device->CreateGpuProgram(m_ProgramType, blob, output) : nullptr;
    if (program != nullptr && program->IsSupported())
        device->SetGpuProgramName(program, output.name.c_str());

    {
        SpinReadWriteLock::AutoWriteLock lock(m_CompileLock);
        if (GetGpuProgram() == nullptr)
        {
            m_GpuProgram.store(program, std::memory_order_release);
            m_Name = output.name;
            if (m_PropertyNames != nullptr)
                for (std::int32_t name : localNames.GetNames())
                    m_PropertyNames->Insert(name);
            // A back end that reflects its programs made the layout it binds by; without it
            // no material or built-in value would reach the program.
            if (output.m_Params != nullptr)
                *m_Parameters = *output.m_Params;
            else if (output.hasParameters)
                *m_Parameters = output.parameters;
            if (output.channelMask != -1)
                m_ChannelMask = static_cast<ShaderChannelMask>(output.channelMask);
            if (program != nullptr)
            {
                // The program is all that is needed from now on.
                m_Blob.clear();
                m_Name = core::string();
            }
            return;
        }
    }
    // Another thread stored its program first.
    if (program != nullptr)
        device->DestroyGpuProgram(program);
}
} // namespace Quellform
