#pragma once
// Pieces of the shader runtime's tests: a device that records the state objects, programs
// and stencil calls it receives (one object per distinct description, carrying it, as a
// back end makes them) and refuses programs by the first byte of their blob; hand-built
// programs and passes; the asset hooks answered by the test; console capture.

#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/NullGpuProgram.h"
#include "runtime/logging/LogHooks.h"
#include "runtime/shaders/shaderimpl/IntShader.h"
#include "runtime/shaders/shaderimpl/Pass.h"
#include "runtime/shaders/shaderimpl/Program.h"
#include "runtime/shaders/shaderimpl/ShaderAssetHooks.h"
#include "runtime/shaders/shaderimpl/SubProgram.h"
#include "runtime/shaders/shaderimpl/SubShader.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace shadertest
{
inline ShaderKeywordSet Keys(std::initializer_list<int> keywords)
{
    ShaderKeywordSet set;
    for (int k : keywords)
        set.Enable(k);
    return set;
}

// Descriptions compared byte for byte, as back ends cache their state objects.
template <class Object, class Description>
const Object* Intern(std::vector<std::unique_ptr<Object>>& made, const Description& description)
{
    for (const std::unique_ptr<Object>& object : made)
        if (std::memcmp(&object->sourceState, &description, sizeof(Description)) == 0)
            return object.get();
    made.push_back(std::make_unique<Object>());
    made.back()->sourceState = description;
    return made.back().get();
}

class RecordingStateDevice : public GfxDeviceNull
{
public:
    // Blobs whose first byte is listed are refused; kCombinedTag makes a program of the kind
    // that holds both stages.
    static constexpr std::uint8_t kCombinedTag = 250;

    explicit RecordingStateDevice(bool poseAsRealBackEnd = true) : GfxDeviceNull(kMemGfxDevice)
    {
        if (poseAsRealBackEnd)
            SetRenderer(kGfxRendererOpenGLCore);
    }

    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override
    {
        ++created;
        return const_cast<DeviceBlendState*>(Intern(blends, state));
    }
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override
    {
        ++created;
        return const_cast<DeviceDepthState*>(Intern(depths, state));
    }
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override
    {
        ++created;
        return const_cast<DeviceStencilState*>(Intern(stencils, state));
    }
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override
    {
        ++created;
        return const_cast<DeviceRasterState*>(Intern(rasters, state));
    }
    void SetBlendState(const DeviceBlendState* state) override { blend = state; }
    void SetDepthState(const DeviceDepthState* state) override { depth = state; }
    void SetRasterState(const DeviceRasterState* state) override { raster = state; }
    void SetStencilState(const DeviceStencilState* state, int reference) override
    {
        stencil = state;
        stencilRef = reference;
        ++stencilSets;
    }
    void SetStencilRefWhenStencilWasSkipped(int reference) override
    {
        skippedStencilRef = reference;
        ++skippedStencilSets;
    }
    void SetShadersMainThread(const Quellform::SubPrograms& programs, const ShaderPropertySheet*,
                              const ShaderPropertySheet*) override
    {
        shaders = programs;
        ++shaderSets;
    }
    void AddSetPassStat() override { ++setPassCalls; }
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle, int x, int y, int width,
                               int height) override
    {
        grabs.push_back({color.object, RectInt(x, y, width, height)});
    }

    GpuProgram* CreateGpuProgram(ShaderGpuProgramType, const dynamic_array<std::uint8_t>& source,
                                 CreateGpuProgramOutput& output) override
    {
        const std::uint8_t tag = source.empty() ? 0 : source[0];
        createdPrograms.fetch_add(1);
        output.channelMask = channelMask;
        NullGpuProgram* program = PLX_NEW(NullGpuProgram, kMemGfxDevice)();
        {
            std::lock_guard<std::mutex> lock(m_RefusedMutex);
            program->SetSupported(refused.count(tag) == 0);
        }
        if (tag == kCombinedTag)
            program->m_ImplType = kGpuProgramImplCombined;
        return program;
    }
    void DestroyGpuProgram(const GpuProgram* program) override
    {
        destroyedPrograms.fetch_add(1);
        GfxDeviceNull::DestroyGpuProgram(program);
    }
    void Refuse(std::uint8_t tag)
    {
        std::lock_guard<std::mutex> lock(m_RefusedMutex);
        refused.insert(tag);
    }

    std::vector<std::unique_ptr<DeviceBlendState>> blends;
    std::vector<std::unique_ptr<DeviceDepthState>> depths;
    std::vector<std::unique_ptr<DeviceStencilState>> stencils;
    std::vector<std::unique_ptr<DeviceRasterState>> rasters;
    int created = 0;
    const DeviceBlendState* blend = nullptr;
    const DeviceDepthState* depth = nullptr;
    const DeviceRasterState* raster = nullptr;
    const DeviceStencilState* stencil = nullptr;
    int stencilRef = -1, stencilSets = 0, skippedStencilRef = -1, skippedStencilSets = 0;
    Quellform::SubPrograms shaders;
    int shaderSets = 0, setPassCalls = 0;
    std::int32_t channelMask = 0x5;
    std::set<std::uint8_t> refused;
    struct Grab
    {
        RenderSurfaceBase* surface;
        RectInt rect;
    };
    std::vector<Grab> grabs;
    std::atomic<int> createdPrograms{0}, destroyedPrograms{0};

private:
    std::mutex m_RefusedMutex;
};

// A program of the stage with one variant per keyword set; each blob's first byte is its
// position, or the given tag. The caller holds the creation reference.
inline Quellform::Program* MakeProgram(ShaderType stage, std::initializer_list<ShaderKeywordSet> variants,
                                       std::vector<std::uint8_t> tags = {}, PropertyNamesSet* names = nullptr)
{
    Quellform::Program* program = PLX_NEW(Quellform::Program, kMemShader)(kMemShader, static_cast<int>(variants.size()), stage);
    program->SetGpuProgramID(1);
    std::uint8_t position = 0;
    for (const ShaderKeywordSet& keywords : variants)
    {
        dynamic_array<std::uint8_t> blob;
        blob.push_back(position < tags.size() ? tags[position] : position);
        program->AddSubProgram(new Quellform::SubProgram("Test/Shader", ShaderGpuProgramType(0), blob, names, keywords));
        ++position;
    }
    return program;
}

// A normal pass with the given tags (texts) and vertex and fragment programs of one variant
// each (blob tags as given), unless a stage's tag list is empty.
inline Quellform::Pass* MakePass(std::initializer_list<std::pair<const char*, const char*>> tags,
                                 std::vector<std::uint8_t> vertexTags = {0}, std::vector<std::uint8_t> fragmentTags = {0},
                                 const char* name = "")
{
    Quellform::Pass* pass = PLX_NEW(Quellform::Pass, kMemShader)(Quellform::Pass::kPassNormal);
    pass->SetName(core::string(name));
    for (const auto& tag : tags)
        pass->GetTags()[shadertag::GetShaderTagID(tag.first)] = shadertag::GetShaderTagID(tag.second);
    if (!vertexTags.empty())
    {
        Quellform::Program* vertex = MakeProgram(kShaderVertex, {Keys({})}, vertexTags, &pass->GetPropertyNames());
        pass->GetState().SetProgram(kShaderVertex, vertex, nullptr);
        vertex->Release();
    }
    if (!fragmentTags.empty())
    {
        Quellform::Program* fragment = MakeProgram(kShaderFragment, {Keys({})}, fragmentTags, &pass->GetPropertyNames());
        pass->GetState().SetProgram(kShaderFragment, fragment, nullptr);
        fragment->Release();
    }
    (void)pass->GetState().AddDeviceStates(0, nullptr, nullptr);
    return pass;
}

// The asset hooks answered by the test: shaders are named by the test, the error shader is
// the one given, and marks are counted.
struct FakeShaderAsset
{
    static inline Quellform::IntShader* errorShader = nullptr;
    static inline std::atomic<int> hasErrors{0};
    static inline std::atomic<int> stateNotSupported{0};

    static void Install()
    {
        hasErrors = 0;
        stateNotSupported = 0;
        Quellform::ShaderAssetHooks& hooks = Quellform::GetShaderAssetHooks();
        hooks.getName = [](const Shader*) { return "Test/Shader"; };
        hooks.getInstanceID = [](const Shader*) { return 42; };
        hooks.getDefaultIntShader = []() { return errorShader; };
        hooks.markHasErrors = [](const Shader*) { ++hasErrors; };
        hooks.markStateNotSupported = [](const Shader*) { ++stateNotSupported; };
    }
    static void Uninstall()
    {
        Quellform::ShaderAssetHooks& hooks = Quellform::GetShaderAssetHooks();
        hooks.getName = nullptr;
        hooks.getInstanceID = nullptr;
        hooks.getDefaultIntShader = nullptr;
        hooks.markHasErrors = nullptr;
        hooks.markStateNotSupported = nullptr;
        errorShader = nullptr;
    }
};

// Console lines written while it lives (printf_console goes through the log entry handler).
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        s_Text.clear();
        m_Previous = GetLogEntryHandler();
        SetLogEntryHandler(&Capture);
    }
    ~ConsoleCapture() { SetLogEntryHandler(m_Previous); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    const std::string& Text() const { return s_Text; }

private:
    static bool Capture(LogType type, const char* format, va_list args)
    {
        if (type != kLogTypeConsole)
            return true;
        char buffer[2048];
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        s_Text += buffer;
        return false;
    }
    static inline std::string s_Text;
    LogEntryHandler m_Previous = nullptr;
};
} // namespace shadertest
