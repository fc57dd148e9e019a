#pragma once
// One compiled variant of one stage of a pass: the stored program blob for a keyword set,
// turned into the device's GPU program on first use. Any thread may compile it; the compile
// lock guards the GPU program, the blob, the name and the parameters, and the device is
// called outside it, so two threads may race to compile and the later one destroys its copy.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/ShaderKeywordSet.h"
#include "runtime/gfxdevice/SpinReadWriteLock.h"

#include <atomic>
#include <cstdint>

class GpuProgram;
class Shader;

namespace Quellform
{
class SerializedSubProgram;

class SubProgram
{
public:
    // Copies the blob and the keyword set; `names` (the pass's set, may be null) outlives it.
    SubProgram(const char* name, ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& blob,
               PropertyNamesSet* names, const ShaderKeywordSet& keywords);
    ~SubProgram();
    SubProgram(const SubProgram&) = delete;
    // A new variant for the stored one, or null when the device cannot use it (another tier,
    // missing requirements, a program type it cannot run, more resources than it binds). A
    // variant whose code is in the owner's compiled-program blob is built from that entry.
    static SubProgram* CreateFromSerializedSubProgram(const SerializedSubProgram& serialized, PropertyNamesSet* names,
                                                      const Shader* owner);
    SubProgram& operator=(const SubProgram&) = delete;

    // Gives the GPU program back to the device, if there is one.
    void DestroyGpuProgram();
    void EnsureCompiled()
    {
        if (GetGpuProgram() == nullptr)
            Compile();
    }
    // Makes the GPU program from the blob (any thread; at most one result is kept).
    void Compile();

    GpuProgram* GetGpuProgram() const { return m_GpuProgram.load(std::memory_order_acquire); }
    const ShaderKeywordSet& GetKeywords() const { return m_Keywords; }
    ShaderGpuProgramType GetProgramType() const { return m_ProgramType; }
    // Set by the builder before the variant is shared.
    GpuProgramParameters& GetParameters() { return *m_Parameters; }
    const GpuProgramParameters& GetParameters() const { return *m_Parameters; }
    ShaderChannelMask GetChannelMask() const { return m_ChannelMask; }
    void SetChannelMask(ShaderChannelMask mask) { m_ChannelMask = mask; }
    std::int32_t (&GetChannelBindings())[kShaderChannelCount] { return m_ChannelBindings; }
    // Bytes of blob still held (freed once a GPU program exists).
    std::size_t GetBlobSize() const;

private:
    GpuProgramParameters* m_Parameters;
    ShaderChannelMask m_ChannelMask = 0;
    std::atomic<GpuProgram*> m_GpuProgram{nullptr};
    std::int32_t m_ChannelBindings[kShaderChannelCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    ShaderKeywordSet m_Keywords;
    ShaderGpuProgramType m_ProgramType;
    dynamic_array<std::uint8_t> m_Blob;
    core::string m_Name;
    PropertyNamesSet* m_PropertyNames;
    mutable SpinReadWriteLock m_CompileLock;
};
} // namespace Quellform
