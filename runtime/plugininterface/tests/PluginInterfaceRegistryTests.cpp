/*
 * Tests the interface registry, the graphics table it holds, and the rendering and shader-compiler
 * extension lists. Interfaces are looked up by a 128-bit GUID given whole or as two words; the
 * first registration of a GUID wins. The graphics table reserves event ID ranges and adds or
 * removes device callbacks in the global device-event list. Rendering queries combine the answers
 * of the registered plug-ins by method. Shader plug-ins configure themselves through
 * test-controlled globals and are then queried directly and through the shader runtime's hooks.
 */
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/GfxPluginEventHook.h"
#include "runtime/plugininterface/NativePlugins.h"
#include "runtime/plugininterface/PluginInterfaceRegistry.h"
#include "runtime/plugininterface/RenderingExtensions.h"
#include "runtime/plugininterface/ShaderCompilerExtensions.h"
#include "runtime/shaders/shaderimpl/ShaderExtHooks.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

namespace
{
using plenxtest::RuntimeTest;

// id only tells the two registered tables apart.
struct Table : IPlenxInterface
{
    int id;
};

TEST_F(RuntimeTest, InterfacesAreFoundByEitherFormAndTheFirstRegistrationWins)
{
    IPlenxInterfaces& interfaces = GetPlenxInterfaces();
    Table first{{}, 1};
    Table second{{}, 2};
    const PlenxInterfaceGUID guid{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    EXPECT_EQ(interfaces.GetInterface(guid), nullptr);
    interfaces.RegisterInterface(guid, &first);
    // A second registration of the same GUID, in split form, leaves the first entry in place.
    interfaces.RegisterInterfaceSplit(guid.m_GUIDHigh, guid.m_GUIDLow, &second);
    EXPECT_EQ(interfaces.GetInterface(guid), &first);
    EXPECT_EQ(interfaces.GetInterfaceSplit(guid.m_GUIDHigh, guid.m_GUIDLow), &first);
    // Ordered by the high word first, both unsigned: a neighbour is a different entry.
    EXPECT_EQ(interfaces.GetInterfaceSplit(guid.m_GUIDHigh, guid.m_GUIDLow + 1), nullptr);
    // The same two words in swapped order form a different GUID.
    EXPECT_EQ(interfaces.GetInterfaceSplit(guid.m_GUIDLow, guid.m_GUIDHigh), nullptr);
}

TEST_F(RuntimeTest, TheGraphicsTableIsRegisteredAtStartAndReservesEventIDsFromNine)
{
    auto* graphics = static_cast<IPlenxGraphics*>(GetPlenxInterfaces().GetInterface(kIPlenxGraphicsGUID));
    ASSERT_NE(graphics, nullptr);
    EXPECT_EQ(graphics->GetRenderer(), 4) << "the null device until a device reports itself";
    // Each test runs in a fresh process under CTest; run alone, the counter starts at 9.
    const std::int32_t first = graphics->ReserveEventIDRange(10);
    EXPECT_EQ(graphics->ReserveEventIDRange(5), first + 5);
    // Only checked when this test runs alone, since other tests in the same process may reserve
    // IDs first.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1)
    {
        EXPECT_EQ(first, 19);
    }
}

int s_DeviceEvents = 0;
void CountDeviceEvent(PlenxGfxDeviceEventType)
{
    ++s_DeviceEvents;
}
void OtherDeviceEvent(PlenxGfxDeviceEventType) {}

TEST_F(RuntimeTest, UnregisteringADeviceCallbackRemovesOnlyItsFirstRegistration)
{
    auto* graphics = static_cast<IPlenxGraphics*>(GetPlenxInterfaces().GetInterface(kIPlenxGraphicsGUID));
    CallbackArray1<int>& list = GlobalCallbacks::Get().deviceEvent;
    const unsigned before = list.GetNumRegistered();
    graphics->RegisterDeviceEventCallback(CountDeviceEvent);
    graphics->RegisterDeviceEventCallback(OtherDeviceEvent);
    graphics->RegisterDeviceEventCallback(CountDeviceEvent);
    // Only the earliest CountDeviceEvent entry goes. Other and the second Count remain, so one
    // invoke counts 1.
    graphics->UnregisterDeviceEventCallback(CountDeviceEvent);
    ASSERT_EQ(list.GetNumRegistered(), before + 2);
    s_DeviceEvents = 0;
    list.Invoke(0);
    EXPECT_EQ(s_DeviceEvents, 1);
    EXPECT_EQ(list.GetEntry(before).function, reinterpret_cast<void (*)()>(OtherDeviceEvent))
        << "later entries move up and keep their order";
    // Removes the remaining entries, so the list is back to its size before the test.
    graphics->UnregisterDeviceEventCallback(CountDeviceEvent);
    graphics->UnregisterDeviceEventCallback(OtherDeviceEvent);
    EXPECT_EQ(list.GetNumRegistered(), before);
}

bool s_QueryAnswer = false;
int s_QueryCalls = 0;
bool AnswerQuery(int)
{
    ++s_QueryCalls;
    return s_QueryAnswer;
}

TEST_F(RuntimeTest, RenderingQueriesCombineTheAnswersByMethod)
{
    // With no plug-in even kRenderingExtQueryNone gives false, though it would give true if there
    // were plug-ins and none answered true.
    EXPECT_FALSE(PluginsIssueRenderingExtQuery(8, kRenderingExtQueryNone)) << "no plug-in: false for every method";
    EXPECT_FALSE(PluginsIssueRenderingExtQuery(8, kRenderingExtQueryAny));
    PlenxRenderingExtRegisterPlugin(nullptr, nullptr, nullptr);
    EXPECT_EQ(PlenxRenderingExtPluginsCount(), 0) << "a record without functions is not kept";
    // The library pointer only needs to be non-null; this plug-in has a query function and no
    // event function.
    PlenxRenderingExtRegisterPlugin(reinterpret_cast<void*>(1), nullptr, AnswerQuery);

    const struct
    {
        bool answer;
        RenderingExtQueryMethod method;
        bool expected;
    } cases[] = {
        {false, kRenderingExtQueryNone, true},  {true, kRenderingExtQueryNone, false},
        {false, kRenderingExtQueryAny, false},  {true, kRenderingExtQueryAny, true},
        {true, kRenderingExtQueryIgnore, false}, {false, kRenderingExtQueryIgnore, false},
    };
    for (const auto& c : cases)
    {
        s_QueryAnswer = c.answer;
        s_QueryCalls = 0;
        EXPECT_EQ(PluginsIssueRenderingExtQuery(8, c.method), c.expected) << c.answer << " " << c.method;
        // All three methods ask every plug-in, Ignore included.
        EXPECT_EQ(s_QueryCalls, 1) << "every plug-in is asked";
    }

    // The device asks through its hook: true when any plug-in answers true.
    InitializeNativePlugins();
    GfxPluginRenderingExtQueryFunc deviceQuery = GetGfxPluginRenderingExtQuery();
    ASSERT_NE(deviceQuery, nullptr);
    s_QueryAnswer = true;
    EXPECT_TRUE(deviceQuery(8));
    s_QueryAnswer = false;
    EXPECT_FALSE(deviceQuery(8));
}

// A shader-compiler plug-in configured by the test through these values.
const char* s_Keyword = nullptr;
std::uint32_t s_ProgramMask = 0;
std::uint32_t s_CompilerMask = 0;
int s_CompileCalls = 0;
void* s_CompileResult = nullptr;
std::uint32_t s_CompiledProgram = 0;
// Event 4 configures from the globals. Event 2 records the program value it received and writes
// s_CompileResult as the output.
void ShaderPluginEvent(int eventType, void* data)
{
    if (eventType == kPlenxShaderCompilerExtEventPluginConfigure)
    {
        auto* configure = static_cast<PlenxShaderCompilerExtPluginConfigure*>(data);
        configure->ReserveKeyword(s_Keyword);
        configure->SetShaderProgramMask(s_ProgramMask);
        configure->SetGPUProgramCompilerMask(s_CompilerMask);
    }
    else if (eventType == kPlenxShaderCompilerExtEventCreateCustomSourceVariant)
    {
        auto* params = static_cast<PlenxShaderCompilerExtCustomSourceVariantParams*>(data);
        ++s_CompileCalls;
        s_CompiledProgram = params->gpuProgram;
        *params->outputProgram = s_CompileResult;
    }
}

TEST_F(RuntimeTest, AShaderPluginThatReservesNoKeywordIsNotRegistered)
{
    s_Keyword = nullptr;
    s_ProgramMask = 0xFFu;
    s_CompilerMask = 1u << 3;
    // Although its masks are set, the plug-in reserves no keyword (ReserveKeyword ignores null),
    // so it is not kept, and both mask queries see no plug-in.
    PlenxShaderExtRegisterPlugin(nullptr, ShaderPluginEvent);
    EXPECT_EQ(PlenxShaderCompilerExtPluginsCount(), 0);
    EXPECT_FALSE(PlenxShaderExtCanCompileGPUProgram(ShaderKeywordSet(), 3));
    EXPECT_FALSE(PlenxShaderExtIsCustomPluginVariantNeeded(1, 0));
}

TEST_F(RuntimeTest, AShaderPluginAnswersForItsKeywordsAndMasksAndCompiles)
{
    s_Keyword = "PLUGIN_KEYWORD";
    s_ProgramMask = 1u << 2;
    // Bit 31 checks the top bit of the 32-bit mask.
    s_CompilerMask = 1u << 3 | 1u << 31;
    PlenxShaderExtRegisterPlugin(nullptr, ShaderPluginEvent);
    ASSERT_EQ(PlenxShaderCompilerExtPluginsCount(), 1);

    ShaderKeywordSet keywordSet;
    EXPECT_FALSE(PlenxShaderExtPluginKeywordsEnabled(keywordSet));
    keywordSet.Enable(keywords::Create("PLUGIN_KEYWORD"));
    EXPECT_TRUE(PlenxShaderExtPluginKeywordsEnabled(keywordSet));
    EXPECT_TRUE(PlenxShaderExtGetCustomKeywordsFromPlugin().Intersects(keywordSet));
    EXPECT_EQ(GetShaderExtPluginConfig().m_ShaderProgramMask, s_ProgramMask);
    // The shader runtime below hears the same answers through its hooks.
    EXPECT_TRUE(Quellform::ShaderExtPluginKeywordsEnabled(keywordSet));
    EXPECT_TRUE(Quellform::ShaderExtIsCustomPluginVariantNeeded(2));
    EXPECT_TRUE(Quellform::ShaderExtCanCompileGpuProgram(keywordSet, 3));

    // Bit numbers outside the 32-bit masks name no program.
    const struct
    {
        int bit;
        bool compiles;
        bool variant;
    } cases[] = {{3, true, false}, {31, true, false}, {2, false, true}, {32, false, false},
                 {35, false, false}, {-1, false, false}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(PlenxShaderExtCanCompileGPUProgram(keywordSet, c.bit), c.compiles) << c.bit;
        EXPECT_EQ(PlenxShaderExtIsCustomPluginVariantNeeded(c.bit, 0), c.variant) << c.bit;
    }

    const std::uint8_t program[4] = {1, 2, 3, 4};
    void* output = nullptr;
    bool success = false;
    // A false flag on entry returns false at once and leaves the flag unchanged.
    EXPECT_FALSE(PlenxShaderCompilerExtInvokeExternalCompiler(&output, program, 4, 1u << 2, 0, success));
    EXPECT_EQ(s_CompileCalls, 0) << "a false flag on entry asks nobody";

    int compiled = 0;
    s_CompileResult = &compiled;
    success = true;
    EXPECT_TRUE(PlenxShaderCompilerExtInvokeExternalCompiler(&output, program, 4, 1u << 2, 0, success));
    EXPECT_TRUE(success);
    EXPECT_EQ(output, &compiled);
    // The program value 4 reaches the plug-in with bit 0x40 added, giving 0x44.
    EXPECT_EQ(s_CompiledProgram, (1u << 2) | 0x40u);

    output = nullptr;
    s_CompileResult = nullptr;
    EXPECT_FALSE(PlenxShaderCompilerExtInvokeExternalCompiler(&output, program, 4, 1u << 2, 0, success));
    // The flag was true from the previous call. The plug-in now writes null, so both the result
    // and the flag turn false.
    EXPECT_FALSE(success) << "no result: the flag turns false";
    s_CompileCalls = 0;
    success = true;
    // The mask 1<<2 and the program 1<<5 share no bit, so the one plug-in is skipped.
    EXPECT_FALSE(PlenxShaderCompilerExtInvokeExternalCompiler(&output, program, 4, 1u << 5, 0, success));
    EXPECT_EQ(s_CompileCalls, 0) << "a program outside the plug-in's mask is not handed to it";
}
} // namespace
