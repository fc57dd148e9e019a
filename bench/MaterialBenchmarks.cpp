// Materials beside the plain work they must stay close to: a pass application that hits the
// display-list cache (the replay itself does nothing here) beside four 256-bit keyword
// compares and a hash compare; and Material::SetFloat of a name the material has beside
// ShaderPropertySheet::SetFloat on a sheet of the same properties (unsharing costs nothing
// while nobody else holds the material's data).
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDisplayList.h"
#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/shaderimpl/IntShader.h"
#include "runtime/shaders/shaderimpl/SubShader.h"
#include "runtime/shaders/shaderimpl/tests/ShaderRuntimeTestHelpers.h"
#include "runtime/shaders/tests/ShaderTestBuilder.h"

#include <benchmark/benchmark.h>

namespace
{
// The runtime and every class, once per process.
void StartEngine()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    RuntimeInitialize();
    RegisterAllClasses();
    TypeManager::Get().InitializeAllTypes();
}

struct EmptyList : GfxDisplayList
{
    EmptyList() : GfxDisplayList(kMemGfxDevice) {}
    void Call(const ShaderPropertySheet&) override {}
};

// Records as the render thread's client does, into lists that replay nothing.
class RecordingDevice : public shadertest::RecordingStateDevice
{
public:
    bool BeginRecording() override { return true; }
    bool EndRecording(GfxDisplayList** out, const ShaderPropertySheet&) override
    {
        *out = new (malloc_internal(sizeof(EmptyList), 16, kMemGfxDevice, kAllocateOptionNone, __FILE__, __LINE__))
            EmptyList();
        return true;
    }
};

struct MaterialFixture
{
    RecordingDevice device;
    Shader* shader = nullptr;
    Material* material = nullptr;
    ShaderPassContext context;

    MaterialFixture()
    {
        StartEngine();
        SetGfxDevice(&device);
        shader = Object::Produce<Shader>();
        Quellform::SerializedShader description = shadertest::OnePassShader("Bench/Material", 0x9);
        for (const char* name : {"_A", "_B", "_C", "_D", "_E", "_F", "_G", "_H"})
        {
            Quellform::SerializedProperty property;
            property.m_Name = name;
            property.m_Type = Quellform::SerializedProperty::kFloat;
            description.m_PropInfo.m_Props.push_back(property);
        }
        shadertest::BuildShader(*shader, description);
        material = Material::CreateMaterial(*shader, kHideFlagsNone);
        material->EnableKeyword("_BENCH_ON");
        context.m_Keywords.Enable(keywords::Create("_OUTER"));
    }
    ~MaterialFixture() { SetGfxDevice(nullptr); }
};

void MaterialSetPassFastCacheHit(benchmark::State& state)
{
    MaterialFixture fixture;
    Quellform::IntShader& runtime = *fixture.shader->GetShader();
    Quellform::Pass* pass = runtime.GetSubShader(runtime.GetActiveSubShaderIndex()).GetPass(0);
    // The first application records.
    (void)fixture.material->SetPassFast(pass, fixture.context, fixture.shader, 0, true);
    const int before = fixture.device.setPassCalls;
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.material->SetPassFast(pass, fixture.context, fixture.shader, 0, true));
    if (fixture.device.setPassCalls != before)
        state.SkipWithError("the cache missed");
}
BENCHMARK(MaterialSetPassFastCacheHit);

// What a hit cannot do without: the keyword set compared with four entries and one hash
// compare.
void FourKeywordComparesAndAHashCompare(benchmark::State& state)
{
    ShaderKeywordSet entries[4];
    for (int i = 0; i < 4; ++i)
        entries[i].Enable(i * 60 + 3);
    ShaderKeywordSet wanted = entries[3];
    std::uint32_t storedHash = wanted.GetHash();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(wanted);
        int found = -1;
        for (int i = 0; i < 4; ++i)
            if (entries[i] == wanted)
            {
                found = i;
                break;
            }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(storedHash == 0x12345678u);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FourKeywordComparesAndAHashCompare);

void MaterialSetFloatOnAnExistingName(benchmark::State& state)
{
    MaterialFixture fixture;
    const Quellform::FastPropertyName name("_E");
    float value = 0.0f;
    for (auto _ : state)
    {
        fixture.material->SetFloat(name, value);
        value += 1.0f;
    }
}
BENCHMARK(MaterialSetFloatOnAnExistingName);

void SheetSetFloatOnTheSameSheet(benchmark::State& state)
{
    MaterialFixture fixture;
    ShaderPropertySheet sheet(kMemShader);
    sheet.CopyFrom(fixture.material->GetProperties());
    const Quellform::FastPropertyName name("_E");
    float value = 0.0f;
    for (auto _ : state)
    {
        sheet.SetFloat(name, value);
        value += 1.0f;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SheetSetFloatOnTheSameSheet);
} // namespace

int main(int argc, char** argv)
{
    StartEngine();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
