/*
 * Tests ShaderState against the recording device and fake asset hooks. The first group covers how
 * float state values become device integers (clamping, NaN, masks), where property-bound values
 * are read from, and how cull mode splits the shared stencil group. It also covers which
 * properties key the state blocks, how their hash is formed, and how the per-key device-state
 * cache grows under concurrent readers. The second group covers program variant selection, with
 * fallbacks to the error shader, and the device calls made when a state is applied. SetUp installs
 * the device and hooks; TearDown removes them and restores the caps and threading mode.
 */
#include "runtime/shaders/shaderimpl/ShaderState.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/shaders/shaderimpl/DeviceRenderStateBlock.h"
#include "runtime/shaders/shaderimpl/tests/ShaderRuntimeTestHelpers.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/utilities/XXHash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{
using namespace shadertest;
using Quellform::FloatVal;
using Quellform::ShaderState;
using Name = Quellform::FastPropertyName;

// A constant value: conversion uses it directly, so these tests can pass null sheets.
FloatVal Fixed(float value)
{
    return FloatVal(value);
}
// Only the name is set, so conversion has to look the value up in the sheets it is given. The
// lookup order is the material first, then the globals, else 0, as the next tests show.
FloatVal Bound(const char* property)
{
    FloatVal value;
    value.name.Init(property);
    return value;
}

// Caps are reset before the device is installed. The hooks are installed last and removed first,
// which makes their static counters start at zero for every test.
class ShaderStateTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        plenxtest::RuntimeTest::SetUp();
        ResetGraphicsCaps();
        SetGfxDevice(&m_Device);
        FakeShaderAsset::Install();
    }
    void TearDown() override
    {
        FakeShaderAsset::Uninstall();
        SetGfxDevice(nullptr);
        // One test switches to legacy jobs, which keeps refused variants; without this reset the
        // following tests would inherit that behaviour.
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        ResetGraphicsCaps();
        plenxtest::RuntimeTest::TearDown();
    }

    // A member, so every state object the device interns lives as long as the test. Pointers
    // recorded in it and in cache entries stay valid until TearDown.
    RecordingStateDevice m_Device;
};

// Each value goes to four fields with different rules. For 259, blendOp is clamped to 35 and cull
// to 2, the bias is kept as 259, and the mask keeps the low byte, 259 - 256 = 3. For -3 the mask
// is 256 - 3 = 253. NaN gives 0 everywhere, and ±1e30 saturates the bias at the int limits instead
// of overflowing.
TEST_F(ShaderStateTest, IntegerStateValuesAreClampedAsFloatsBeforeTheyBecomeIntegers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float value;
        int blendOp;  // 0 to 35
        int cull;     // 0 to 2
        int bias;     // int32, not clamped
        int mask;     // low 8 bits
    } cases[] = {
        {40.0f, 35, 2, 40, 40},
        {-3.0f, 0, 0, -3, 253},
        {2.9f, 2, 2, 2, 2},
        {nan, 0, 0, 0, 0},
        {1e30f, 35, 2, std::numeric_limits<int>::max(), 255},
        {-1e30f, 0, 0, std::numeric_limits<int>::min(), 0},
        {259.0f, 35, 2, 259, 3},
    };
    for (const Case& c : cases)
    {
        ShaderState state;
        state.m_Blend.renderTargets[0].blendOp = Fixed(c.value);
        state.m_Raster.cullMode = Fixed(c.value);
        state.m_Raster.depthBias = Fixed(c.value);
        state.m_Stencil.readMask = Fixed(c.value);
        GfxBlendState blend;
        GfxRasterState raster;
        GfxStencilState stencil;
        state.ToGfxBlendState(nullptr, nullptr, blend);
        state.ToGfxRasterState(nullptr, nullptr, raster);
        // The stencil conversion takes the converted raster state, because which faces receive the
        // shared stencil group depends on the cull mode.
        state.ToGfxStencilState(nullptr, nullptr, raster, stencil);
        EXPECT_EQ(blend.renderTargets[0].blendOp, c.blendOp) << c.value;
        EXPECT_EQ(raster.cullMode, c.cull) << c.value;
        EXPECT_EQ(raster.depthBias, c.bias) << c.value;
        EXPECT_EQ(stencil.readMask, c.mask) << c.value;
    }
}

// _ZTest is in both sheets and the material's 3 beats the globals' 7. _SrcBlend is only in the
// globals and gives 5. _ZWrite is in neither and reads as 0, hence false.
TEST_F(ShaderStateTest, ValuesBoundToPropertiesComeFromTheMaterialThenTheGlobalsElseZero)
{
    ShaderState state;
    state.m_Depth.depthTest = Bound("_ZTest");
    state.m_Depth.depthWrite = Bound("_ZWrite");
    state.m_Blend.renderTargets[0].srcBlend = Bound("_SrcBlend");
    ShaderPropertySheet material, globals;
    material.SetFloat(Name("_ZTest"), 3.0f);
    globals.SetFloat(Name("_ZTest"), 7.0f);
    globals.SetFloat(Name("_SrcBlend"), 5.0f);
    GfxDepthState depth;
    GfxBlendState blend;
    state.ToGfxDepthState(&material, &globals, depth);
    state.ToGfxBlendState(&material, &globals, blend);
    EXPECT_EQ(depth.depthFunc, 3) << "the material first";
    EXPECT_EQ(blend.renderTargets[0].srcBlend, 5) << "then the globals";
    EXPECT_FALSE(depth.depthWrite) << "a property nobody holds is 0";
    // The 1 is the value GfxBlendState was built with; the conversion leaves target 1 alone.
    EXPECT_EQ(blend.renderTargets[1].srcBlend, 1) << "without separate blending only target 0 is converted";
}

// A face counts as receiving the group only if both its func and passOp match the shared 3 and 2,
// so a face left at its defaults fails the check.
TEST_F(ShaderStateTest, TheSharedStencilGroupGoesToTheFacesTheCullModeLeaves)
{
    struct Case
    {
        float cull;
        bool shared;
        bool enabled, front, back;
    } cases[] = {
        {0, true, true, true, true},   // no culling: both faces
        {1, true, true, false, true},  // front faces culled: the back ones
        {2, true, true, true, false},  // back faces culled: the front ones
        {0, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        ShaderState state;
        state.m_Raster.cullMode = Fixed(c.cull);
        if (c.shared)
        {
            state.m_Stencil.both.comparison = Fixed(3);
            state.m_Stencil.both.pass = Fixed(2);
        }
        GfxRasterState raster;
        GfxStencilState stencil;
        state.ToGfxRasterState(nullptr, nullptr, raster);
        state.ToGfxStencilState(nullptr, nullptr, raster, stencil);
        EXPECT_EQ(stencil.stencilEnable, c.enabled) << c.cull;
        EXPECT_EQ(stencil.front.func == 3 && stencil.front.passOp == 2, c.front) << c.cull;
        EXPECT_EQ(stencil.back.func == 3 && stencil.back.passOp == 2, c.back) << c.cull;
    }

    // A face group of its own turns stencil on by itself; values bound to properties are never
    // a default group.
    ShaderState state;
    state.m_Stencil.back.fail = Bound("_StencilFail");
    GfxRasterState raster;
    GfxStencilState stencil;
    state.ToGfxRasterState(nullptr, nullptr, raster);
    state.ToGfxStencilState(nullptr, nullptr, raster, stencil);
    EXPECT_TRUE(stencil.stencilEnable);
    // Only the back group was set, so the front face keeps its default func. A bound value counts
    // as set even though no sheet supplies it here.
    EXPECT_EQ(stencil.front.func, 8);
}

// _Cull is declared in the defaults, so it becomes the one state-block property. _Ref feeds the
// stencil reference and the built-in name is ignored, so neither is listed. The shader list goes
// from {_Other} to {_Other, _Cull}. No per-apply states arise because every bound name is either
// declared, the reference or built in.
TEST_F(ShaderStateTest, StateBlockPropertiesTellDeclaredFloatsFromPerApplyValues)
{
    ShaderPropertySheet defaults;
    defaults.SetFloat(Name("_Cull"), 2.0f);
    ShaderState declared;
    declared.m_Raster.cullMode = Bound("_Cull");
    declared.m_StencilRef = Bound("_Ref");
    declared.m_Depth.depthTest = Bound("plenx_LightShadowBias"); // built-in vector name: never a state key
    dynamic_array<std::int32_t> shaderList;
    shaderList.push_back(Name("_Other").index);
    declared.FindPropsAffectingStateBlocks(&defaults, shaderList);
    EXPECT_FALSE(declared.HasPerApplyStates());
    ASSERT_EQ(declared.GetStateBlockProperties().size(), 1u) << "the stencil reference is no state-block value";
    EXPECT_EQ(declared.GetStateBlockProperties()[0], Name("_Cull").index);
    ASSERT_EQ(shaderList.size(), 2u) << "the shader's list gains the names it lacks";

    // _Undeclared is missing from the defaults, so the state needs per-apply values. The list
    // gains only _Undeclared and goes from 2 to 3, because _Cull is already there.
    ShaderState undeclared;
    undeclared.m_Depth.depthTest = Bound("_Undeclared");
    undeclared.m_Raster.cullMode = Bound("_Cull");
    undeclared.FindPropsAffectingStateBlocks(&defaults, shaderList);
    EXPECT_TRUE(undeclared.HasPerApplyStates());
    EXPECT_EQ(shaderList.size(), 3u) << "names already listed are not added twice";
}

TEST_F(ShaderStateTest, TheStateKeyHashesTheListedValuesAndIgnoresTheStencilReference)
{
    dynamic_array<std::int32_t> names;
    // An empty list hashes to 0 without calling XXH32.
    EXPECT_EQ(Quellform::ComputeStateBlockValuesHash(names, nullptr, nullptr), 0u);
    names.push_back(Name("_Cull").index);
    names.push_back(Name("_Missing").index);
    ShaderPropertySheet material;
    material.SetFloat(Name("_Cull"), 1.0f);
    material.SetFloat(Name("_Ref"), 4.0f);
    // The key is formed from the listed values in list order, each as a float, with a missing
    // property giving 0.0. Here that is {_Cull = 1.0, _Missing = 0.0}, hashed with the fixed seed.
    const float values[2] = {1.0f, 0.0f};
    const std::uint32_t key = Quellform::ComputeStateBlockValuesHash(names, &material, nullptr);
    EXPECT_EQ(key, XXH32(values, sizeof(values), 0x8F37154Bu));
    // _Ref is not in the list, so changing it must leave the key unchanged.
    material.SetFloat(Name("_Ref"), 9.0f);
    EXPECT_EQ(Quellform::ComputeStateBlockValuesHash(names, &material, nullptr), key);

    // Lists past the stack buffer hash the same way.
    dynamic_array<std::int32_t> many;
    // 600 zero floats, 2400 bytes, hashed in one block, which is what the long list must match.
    std::vector<float> zeros(600, 0.0f);
    for (int i = 0; i < 600; ++i)
        many.push_back(Name("_Missing").index);
    EXPECT_EQ(Quellform::ComputeStateBlockValuesHash(many, &material, nullptr),
              XXH32(zeros.data(), zeros.size() * sizeof(float), 0x8F37154Bu));
}

// AddDeviceStates returns true only for a key it has not seen before. Each entry's depth object
// comes from the device, which shares objects whose descriptions are identical.
TEST_F(ShaderStateTest, DeviceStatesAreCachedPerKeyEntriesNeverMoveAndUnknownKeysUseEntryZero)
{
    ShaderState state;
    state.m_Depth.depthTest = Bound("_ZTest");
    ShaderPropertySheet material;
    EXPECT_TRUE(state.AddDeviceStates(0, nullptr, nullptr));
    EXPECT_FALSE(state.AddDeviceStates(0, nullptr, nullptr)) << "one entry per key";
    const ShaderState::DeviceStates* first = state.FindDeviceStates(0);
    ASSERT_NE(first, nullptr);
    // Keys 1 to 100 set _ZTest to key % 9, which is 0 to 8. Entry 0, built with no sheets, also
    // reads 0, so only 9 distinct depth descriptions exist across 101 entries.
    for (std::uint32_t key = 1; key <= 100; ++key)
    {
        material.SetFloat(Name("_ZTest"), static_cast<float>(key % 9));
        ASSERT_TRUE(state.AddDeviceStates(key, &material, nullptr));
    }
    EXPECT_EQ(state.FindDeviceStates(0), first) << "appending never moves an entry";
    EXPECT_EQ(state.GetDeviceStatesCount(), 101u);
    // Key 13 was built with 13 % 9 = 4.
    EXPECT_EQ(state.FindDeviceStates(13)->depth->sourceState.depthFunc, 13 % 9);
    EXPECT_EQ(state.FindDeviceStates(777), first) << "an unknown key falls back to entry 0";
    EXPECT_EQ(m_Device.depths.size(), 9u) << "the device shares one object per description";
}

// Three readers scan keys 0, 7, …, 294 while the main thread appends keys 1 to 299. A lookup may
// only ever return the key's own entry, or entry 0 when the key is not yet added, and it must come
// with a depth object. This relies on appending never moving an entry.
TEST_F(ShaderStateTest, DrawingThreadsReadTheCacheWhileTheMainThreadAppends)
{
    ShaderState state;
    state.m_Depth.depthTest = Bound("_ZTest");
    ASSERT_TRUE(state.AddDeviceStates(0, nullptr, nullptr));
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!done.load())
                for (std::uint32_t key = 0; key < 300; key += 7)
                {
                    const ShaderState::DeviceStates* found = state.FindDeviceStates(key);
                    if (found == nullptr || (found->key != key && found->key != 0) || found->depth == nullptr)
                        ++wrong;
                }
        });
    ShaderPropertySheet material;
    for (std::uint32_t key = 1; key < 300; ++key)
    {
        material.SetFloat(Name("_ZTest"), static_cast<float>(key % 9));
        (void)state.AddDeviceStates(key, &material, nullptr);
    }
    // Set only after every append, and the readers are joined before `wrong` is read, so any count
    // the readers produced has been recorded.
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ShaderStateTest, BlendOperationsTheDeviceLacksMakeTheStateUnsupported)
{
    struct Case
    {
        const char* what;
        float op, alphaOp;
        bool separate;
        bool separateCap, minMax, logic, advanced;
        bool supported;
    } cases[] = {
        {"plain add", 0, 0, false, false, false, false, false, true},
        {"separate blending without the cap", 0, 0, true, false, true, false, false, false},
        {"separate blending with it", 0, 0, true, true, true, false, false, true},
        {"minimum without min/max", 3, 0, false, false, false, false, false, false},
        {"maximum alpha without min/max", 0, 4, false, false, false, false, false, false},
        {"a logic operation without logic blending", 7, 0, false, false, true, false, false, false},
        {"a logic operation with it", 7, 0, false, false, true, true, false, true},
        {"an advanced operation with a different alpha one", 25, 0, false, false, true, true, true, false},
        {"an advanced operation on both", 25, 25, false, false, true, true, true, true},
        {"an advanced operation without the cap", 25, 25, false, false, true, true, false, false},
        {"an advanced alpha operation alone", 0, 25, false, false, true, true, true, false},
    };
    // The caps are global, so each case sets all four flags it depends on. The verdict is formed
    // while AddDeviceStates builds entry 0, and it is read afterwards.
    for (const Case& c : cases)
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasSeparateMRTBlend = c.separateCap;
        caps.hasBlendMinMax = c.minMax;
        caps.hasBlendLogicOps = c.logic;
        caps.hasBlendAdvanced = c.advanced;
        ShaderState state;
        state.m_Blend.separateBlend = c.separate;
        state.m_Blend.renderTargets[0].blendOp = Fixed(c.op);
        state.m_Blend.renderTargets[0].blendOpAlpha = Fixed(c.alphaOp);
        ASSERT_TRUE(state.AddDeviceStates(0, nullptr, nullptr));
        EXPECT_EQ(state.IsShaderStateSupported(), c.supported) << c.what;
    }
}

// ---- Program selection and application -------------------------------------------------------

class ProgramSelectionTest : public ShaderStateTest
{
protected:
    // The fixture owns the error shader and deletes it only if the test built one.
    void TearDown() override
    {
        if (m_ErrorShader != nullptr)
            PLX_DELETE(m_ErrorShader, kMemShader);
        ShaderStateTest::TearDown();
    }
    // An error shader of one pass whose programs are tagged 90 and 91.
    void MakeErrorShader()
    {
        m_ErrorShader = PLX_NEW(Quellform::IntShader, kMemShader)();
        Quellform::SubShader* subShader = PLX_NEW(Quellform::SubShader, kMemShader)();
        subShader->AddPass(MakePass({}, {90}, {91}));
        m_ErrorShader->AddSubShader(subShader);
        // From here on, the getDefaultIntShader hook hands out this shader, whose programs carry
        // tags 90 and 91, which no test refuses.
        FakeShaderAsset::errorShader = m_ErrorShader;
    }
    static std::uint8_t BlobTag(const Quellform::SubProgram* sub)
    {
        // The recording device keeps no blob; the tag shows through which variant it is.
        return sub != nullptr ? static_cast<std::uint8_t>(sub->GetKeywords().CountEnabled()) : 255;
    }

    Quellform::IntShader* m_ErrorShader = nullptr;
    // Tests change its keywords and stencil flag in place, so a change carries over to later calls
    // within the same test.
    ShaderPassContext m_Context;
};

TEST_F(ProgramSelectionTest, ARefusedVariantIsReplacedByTheNextBestWithinTheSameCall)
{
    MakeErrorShader();
    constexpr int A = 60;
    // Variant positions double as blob tags, so tag 1 refuses {A}, the second vertex variant.
    m_Device.Refuse(1);
    ShaderState state;
    Quellform::Program* vertex = MakeProgram(kShaderVertex, {Keys({}), Keys({A})});
    Quellform::Program* fragment = MakeProgram(kShaderFragment, {Keys({})});
    state.SetProgram(kShaderVertex, vertex, nullptr);
    state.SetProgram(kShaderFragment, fragment, nullptr);
    // The test keeps reading vertex after dropping its creation reference, so it relies on the
    // state's own hold.
    vertex->Release();
    fragment->Release();
    ASSERT_TRUE(state.AddDeviceStates(0, nullptr, nullptr));

    // {A} is the best match and is tried first. When the device refuses it, the same call retries
    // with {}, whose blob tag 0 is accepted, so neither asset mark is raised.
    m_Context.m_Keywords = Keys({A});
    Quellform::SubPrograms chosen;
    state.FindSubProgramsToUse(nullptr, nullptr, chosen, m_Context);
    EXPECT_EQ(chosen.programs[kShaderVertex], vertex->GetSubPrograms()[0]) << "{A} is refused: {} is next best";
    EXPECT_NE(chosen.programs[kShaderFragment], nullptr);
    EXPECT_EQ(FakeShaderAsset::stateNotSupported.load(), 0);
    EXPECT_EQ(FakeShaderAsset::hasErrors.load(), 0);
    EXPECT_EQ(vertex->GetSubPrograms().size(), 1u) << "the refused variant is removed outside jobified rendering";
    EXPECT_FALSE(state.CopyUnsupportedVariants().empty());
}

TEST_F(ProgramSelectionTest, TenRefusedVariantsEndInTheErrorShadersProgramsAndAnUnsupportedMark)
{
    MakeErrorShader();
    // Tags 0 to 11 cover every vertex variant; the fragment's tag 200 stays accepted.
    for (std::uint8_t tag = 0; tag < 12; ++tag)
        m_Device.Refuse(tag);
    // Jobified rendering keeps refused variants, so every retry meets the next one.
    SetGfxThreadingMode(kGfxThreadingModeLegacyJobs);
    ShaderState state;
    Quellform::Program* vertex =
        MakeProgram(kShaderVertex, {Keys({}), Keys({1}), Keys({2}), Keys({3}), Keys({4}), Keys({5}), Keys({6}),
                                    Keys({7}), Keys({8}), Keys({9}), Keys({10}), Keys({11})});
    state.SetProgram(kShaderVertex, vertex, nullptr);
    vertex->Release();
    Quellform::Program* fragment = MakeProgram(kShaderFragment, {Keys({})}, {200});
    state.SetProgram(kShaderFragment, fragment, nullptr);
    fragment->Release();
    ASSERT_TRUE(state.AddDeviceStates(0, nullptr, nullptr));

    // Declares the expected warning before the call that logs it.
    EXPECT_LOG(kLogTypeWarning, "ShaderProgram is unsupported, but because jobified rendering is enabled the "
                                "ShaderProgram can not be removed.");
    Quellform::SubPrograms chosen;
    // With empty keywords each retry lands on another refused variant. The shader then falls back
    // to both of the error shader's programs and raises exactly one unsupported mark, with no
    // error mark.
    state.FindSubProgramsToUse(nullptr, nullptr, chosen, m_Context);
    const Quellform::ShaderState& errorState = m_ErrorShader->GetSubShader(0).GetPass(0)->GetState();
    EXPECT_EQ(chosen.programs[kShaderVertex], errorState.GetProgram(kShaderVertex)->GetSubPrograms()[0]);
    EXPECT_EQ(chosen.programs[kShaderFragment], errorState.GetProgram(kShaderFragment)->GetSubPrograms()[0]);
    EXPECT_EQ(FakeShaderAsset::stateNotSupported.load(), 1);
    EXPECT_EQ(FakeShaderAsset::hasErrors.load(), 0);
    EXPECT_EQ(vertex->GetSubPrograms().size(), 12u) << "nothing removed while jobified";
}

TEST_F(ProgramSelectionTest, ACombinedFragmentProgramWithoutVertexStageIsAnError)
{
    MakeErrorShader();
    ShaderState state;
    // The device marks a blob tagged kCombinedTag as a program holding both stages. With no vertex
    // program beside it, the state raises an error mark and takes the error shader's vertex
    // program.
    Quellform::Program* fragment = MakeProgram(kShaderFragment, {Keys({})}, {RecordingStateDevice::kCombinedTag});
    state.SetProgram(kShaderFragment, fragment, nullptr);
    fragment->Release();
    ASSERT_TRUE(state.AddDeviceStates(0, nullptr, nullptr));
    Quellform::SubPrograms chosen;
    state.FindSubProgramsToUse(nullptr, nullptr, chosen, m_Context);
    EXPECT_NE(chosen.programs[kShaderVertex], nullptr) << "the error shader's vertex program";
    EXPECT_EQ(FakeShaderAsset::hasErrors.load(), 1);
    EXPECT_EQ(FakeShaderAsset::stateNotSupported.load(), 0);
}

TEST_F(ProgramSelectionTest, ApplyingSetsProgramsStatesAndTheStencilReferenceAndReturnsTheChannels)
{
    // The device reports this mask through CreateGpuProgramOutput when MakePass creates the pass's
    // programs; ApplyShaderState returns it.
    m_Device.channelMask = 0x9;
    Quellform::Pass* pass = MakePass({});
    ShaderState& state = pass->GetState();
    state.m_StencilRef = Bound("_Ref");
    state.m_Depth.depthTest = Fixed(4);
    ShaderPropertySheet material;
    material.SetFloat(Name("_Ref"), 3.0f);
    // A key that was never added uses entry 0.
    EXPECT_EQ(state.ApplyShaderState(1234, &material, m_Context, nullptr, pass, nullptr, nullptr), 0x9u);
    EXPECT_EQ(m_Device.shaderSets, 1);
    EXPECT_EQ(m_Device.depth, state.FindDeviceStates(0)->depth);
    EXPECT_EQ(m_Device.stencilRef, 3);

    // A render loop that owns the stencil buffer gets only the reference.
    m_Context.m_UsePassStencilState = false;
    (void)state.ApplyShaderState(0, &material, m_Context, nullptr, pass, nullptr, nullptr);
    EXPECT_EQ(m_Device.skippedStencilSets, 1);
    EXPECT_EQ(m_Device.skippedStencilRef, 3);

    // An override replaces the objects it holds and, with a stencil state, the reference.
    DeviceRenderStateBlock block;
    GfxDepthState always;
    always.depthFunc = 8;
    block.mask = DeviceRenderStateBlock::kOverrideDepth | DeviceRenderStateBlock::kOverrideStencil;
    // Made through the recording device, so the override's object is interned like any other and
    // can be compared by pointer.
    block.depth = m_Device.CreateDepthState(always);
    block.stencilRef = 7;
    m_Context.m_UsePassStencilState = true;
    (void)state.ApplyShaderState(0, &material, m_Context, nullptr, pass, nullptr, &block);
    EXPECT_EQ(m_Device.depth, block.depth);
    EXPECT_EQ(m_Device.stencilRef, 7);
    // Blend is not in the mask, so it still comes from entry 0.
    EXPECT_EQ(m_Device.blend, state.FindDeviceStates(0)->blend);
    pass->Release();

    // Without a vertex stage nothing tells the channels.
    Quellform::Pass* fragmentOnly = MakePass({}, {}, {0});
    // The fragment-only pass creates no vertex program, so the all-ones mask comes back.
    EXPECT_EQ(fragmentOnly->GetState().ApplyShaderState(0, nullptr, m_Context, nullptr, fragmentOnly, nullptr, nullptr),
              0xFFFFFFFFu);
    fragmentOnly->Release();
}

TEST_F(ProgramSelectionTest, AStateReadingAnUndeclaredPropertyBuildsFreshStatesAtEveryApply)
{
    Quellform::Pass* pass = MakePass({});
    ShaderState& state = pass->GetState();
    state.m_Depth.depthTest = Bound("_Undeclared");
    dynamic_array<std::int32_t> list;
    // With no defaults, _Undeclared is undeclared, so the state reads it at each apply.
    state.FindPropsAffectingStateBlocks(nullptr, list);
    ASSERT_TRUE(state.HasPerApplyStates());
    ShaderPropertySheet material;
    material.SetFloat(Name("_Undeclared"), 6.0f);
    (void)state.ApplyShaderState(0, &material, m_Context, nullptr, pass, nullptr, nullptr);
    // The first apply builds states from the material's 6 rather than using cached entry 0.
    EXPECT_EQ(m_Device.depth->sourceState.depthFunc, 6);
    material.SetFloat(Name("_Undeclared"), 1.0f);
    (void)state.ApplyShaderState(0, &material, m_Context, nullptr, pass, nullptr, nullptr);
    // After the material changes to 1, the next apply sees the new value, so nothing from the
    // first apply was reused.
    EXPECT_EQ(m_Device.depth->sourceState.depthFunc, 1);
    pass->Release();
}
} // namespace
