// The entry-point table and the context levels against Mesa: slots hold what the library
// exports, absent names stay null, fall-back rows follow the level and the extension list,
// extension queries agree with the driver, and the version overrides of Mesa drive the
// level rules (in child runs of this program, since Mesa reads them once per process).
#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include "platform/cgl/CGLProcAddress.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/tests/GLTestContext.h"
#include "runtime/gfxdevice/opengles/tests/ScopedArgv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace
{
// Names both look-up hooks answer null for; set by ScopedAbsentNames, or assigned directly by a
// test while the hooks stay installed.
std::set<std::string> s_AbsentNames;

// The core look-up that hides the listed names and otherwise forwards to the system's core
// look-up.
void* CoreWithout(const char* name)
{
    return s_AbsentNames.count(name) != 0 ? nullptr : CGLSystemGetProcAddressCore(name);
}
void* ExtensionWithout(const char* name)
{
    return s_AbsentNames.count(name) != 0 ? nullptr : CGLSystemGetProcAddress(name);
}

// Names made absent from both look-ups for the span of a test.
class ScopedAbsentNames
{
public:
    // Installs both hooks over the given set. The destructor sets the hooks back to nullptr and
    // empties the set, so the next test starts without them.
    explicit ScopedAbsentNames(std::set<std::string> names)
    {
        s_AbsentNames = std::move(names);
        CGLSetCoreProcLookup(CoreWithout);
        CGLSetProcLookup(ExtensionWithout);
    }
    ~ScopedAbsentNames()
    {
        CGLSetCoreProcLookup(nullptr);
        CGLSetProcLookup(nullptr);
        s_AbsentNames.clear();
    }
};

// Set only in the environment of the child runs started by the GLOverrides tests.
bool IsChild()
{
    return std::getenv("PLENX_GL_CHILD") != nullptr;
}
// Gives -1 when the variable is unset; atoi gives 0 for text that is not a number.
int ExpectedFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : -1;
}
} // namespace

TEST(GLLevelDesc, TableRowsAndRange)
{
    struct Row
    {
        int level, major, minor;
        std::uint32_t mask;
    };
    const Row rows[] = {{1, 2, 0, 0xE3},     {2, 3, 0, 0xFF7},    {4, 3, 1, 0xCFF7},
                        {5, 3, 2, 0x201FFF}, {8, 4, 1, 0x233FFF}, {12, 4, 5, 0x23FFFF}};
    for (const Row& row : rows)
    {
        const gl::LevelDesc* desc = gl::GetLevelDesc(static_cast<GfxDeviceLevelGL>(row.level));
        ASSERT_NE(desc, nullptr) << row.level;
        EXPECT_EQ(desc->major, row.major);
        EXPECT_EQ(desc->minor, row.minor);
        EXPECT_EQ(desc->featureMask, row.mask);
    }
    const gl::LevelDesc* es31 = gl::GetLevelDesc(kGfxLevelES31);
    const gl::LevelDesc* aep = gl::GetLevelDesc(kGfxLevelES31AEP);
    // A byte compare: the AEP description must be identical to plain ES 3.1 in every field, not
    // only in version.
    EXPECT_EQ(std::memcmp(es31, aep, sizeof(gl::LevelDesc)), 0);
    EXPECT_EQ(gl::GetLevelDesc(kGfxLevelUninitialized), nullptr);
    // 13 is past the last level and -1 is below the first; both give null.
    EXPECT_EQ(gl::GetLevelDesc(static_cast<GfxDeviceLevelGL>(13)), nullptr);
    EXPECT_EQ(gl::GetLevelDesc(static_cast<GfxDeviceLevelGL>(-1)), nullptr);
}

using ApiGLESLoad = GLTest;

// Each core slot must hold exactly what the core look-up returns for its name.
// glRenderbufferStorageMultisample is left out of the loop and checked after it against the
// extension name.
TEST_F(ApiGLESLoad, CoreSlotsHoldTheLibrarySymbols)
{
    int present = 0;
// Expanded once per core slot by the list macro; #name turns the slot into its string.
#define PLX_CHECK_SLOT(type, name)                                                                                     \
    if (std::strcmp(#name, "glRenderbufferStorageMultisample") != 0)                                                   \
    {                                                                                                                  \
        EXPECT_EQ(reinterpret_cast<void*>(m_Api->name), CGLSystemGetProcAddressCore(#name)) << #name;                  \
        present += m_Api->name != nullptr ? 1 : 0;                                                                     \
    }
    PLX_GLES_CORE_SLOTS(PLX_CHECK_SLOT)
#undef PLX_CHECK_SLOT
    // A 4.5 core context exports every core name of the list.
    EXPECT_EQ(present, 205);
    // The extension's multisample storage wins over the core name.
    EXPECT_EQ(reinterpret_cast<void*>(m_Api->glRenderbufferStorageMultisample),
              CGLSystemGetProcAddress("glRenderbufferStorageMultisampleEXT"));
}

// With these names hidden from both look-ups, both levels leave them null. The core multisample
// storage entry stays, since every extension variant of it is hidden too.
TEST_F(ApiGLESLoad, AbsentNamesStayNullAndFallBackRowsFollowTheLevel)
{
    ScopedAbsentNames absent({"glClearDepthf", "glPolygonMode", "glTextureView", "glTexBuffer",
                              "glRenderbufferStorageMultisampleEXT", "glRenderbufferStorageMultisampleIMG",
                              "glRenderbufferStorageMultisampleAPPLE", "glRenderbufferStorageMultisampleNV"});
    struct Case
    {
        GfxDeviceLevelGL level;
        bool texBuffer;
    };
    for (const Case& c : {Case{kGfxLevelCore41, false}, Case{kGfxLevelCore43, false}})
    {
        ApiGLES api;
        GetGraphicsCaps().gles.featureLevel = c.level;
        api.Load(c.level);
        EXPECT_EQ(api.glClearDepthf, nullptr);
        EXPECT_EQ(api.glPolygonMode, nullptr);
        EXPECT_EQ(api.glTexBuffer, nullptr) << "absent from both look-ups";
        EXPECT_EQ(api.glTextureView, nullptr);
        EXPECT_NE(api.glRenderbufferStorageMultisample, nullptr) << "the core name stays when no extension has it";
        EXPECT_NE(api.glDrawArrays, nullptr);
    }
    // With the core names back, the level-gated rows fill from them.
    s_AbsentNames = {"glTexBuffer"};
    ApiGLES level8;
    GetGraphicsCaps().gles.featureLevel = kGfxLevelCore41;
    level8.Load(kGfxLevelCore41);
    EXPECT_EQ(level8.glTexBuffer, nullptr);
    s_AbsentNames.clear();
    // With the set cleared the hooks hide nothing, and Core43 fills the texture-buffer,
    // texture-view and debug slots.
    ApiGLES level10;
    GetGraphicsCaps().gles.featureLevel = kGfxLevelCore43;
    level10.Load(kGfxLevelCore43);
    EXPECT_NE(level10.glTexBuffer, nullptr);
    EXPECT_NE(level10.glTextureView, nullptr);
    EXPECT_NE(level10.glDebugMessageCallback, nullptr) << "desktop levels fill the debug slots from core names";
}

// The glGetStringi list, the joined string and QueryExtension must agree for every extension the
// driver reports.
TEST_F(ApiGLESLoad, ExtensionQueriesAgreeWithTheDriver)
{
    const GLint count = m_Api->Get(GL_NUM_EXTENSIONS);
    ASSERT_GT(count, 0);
    const core::string all = m_Api->GetExtensionString();
    ASSERT_FALSE(all.empty());
    // The joined string starts with a space, so every name in it, the first included, is preceded
    // by one; the strstr search below relies on that.
    EXPECT_EQ(all[0], ' ');
    int words = 0;
    for (GLint i = 0; i < count; ++i)
    {
        const char* name = reinterpret_cast<const char*>(m_Api->glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        EXPECT_TRUE(m_Api->QueryExtension(name)) << name;
        EXPECT_NE(std::strstr(all.c_str(), (std::string(" ") + name).c_str()), nullptr) << name;
        ++words;
    }
    EXPECT_EQ(words, count);
    // A prefix of a real name, an unknown name and the empty string are all refused.
    EXPECT_FALSE(m_Api->QueryExtension("GL_ARB_texture"));
    EXPECT_FALSE(m_Api->QueryExtension("GL_PLENX_no_such_extension"));
    EXPECT_FALSE(m_Api->QueryExtension(""));
    {
        // While the command line holds -no-extensions, even a present extension is reported
        // absent; once the scope ends it is found again.
        ScopedArgv argv({"-no-extensions"});
        EXPECT_FALSE(m_Api->QueryExtension("GL_ARB_texture_view"));
    }
    EXPECT_TRUE(m_Api->QueryExtension("GL_ARB_texture_view"));
    EXPECT_STREQ(m_Api->GetDriverString(gl::kDriverQueryVendor),
                 reinterpret_cast<const char*>(m_Api->glGetString(GL_VENDOR)));
    EXPECT_STREQ(m_Api->GetDriverString(gl::kDriverQueryVersion),
                 reinterpret_cast<const char*>(m_Api->glGetString(GL_VERSION)));
    // A query value outside the known ones gives null.
    EXPECT_EQ(m_Api->GetDriverString(static_cast<gl::DriverQuery>(7)), nullptr);
}

namespace
{
// What FakeGetString returns for GL_EXTENSIONS; every other name gives null.
const char* s_FakeExtensions = nullptr;
const GLubyte* APIENTRY FakeGetString(GLenum name)
{
    return name == GL_EXTENSIONS ? reinterpret_cast<const GLubyte*>(s_FakeExtensions) : nullptr;
}
} // namespace

TEST_F(ApiGLESLoad, ES2ExtensionStringCountsOnlyTheFirstWholeOccurrence)
{
    ApiGLES api;
    api.glGetString = FakeGetString;
    GetGraphicsCaps().gles.featureLevel = kGfxLevelES2;
    s_FakeExtensions = "GL_EXT_sRGB_write_control GL_OES_depth24 GL_EXT_sRGB";
    // GL_EXT_sRGB first occurs as the start of GL_EXT_sRGB_write_control. Only that first
    // occurrence is judged, and it is not a whole word, so the whole word at the end is never
    // reached.
    EXPECT_FALSE(api.QueryExtension("GL_EXT_sRGB"));
    EXPECT_TRUE(api.QueryExtension("GL_OES_depth24"));
    EXPECT_TRUE(api.QueryExtension("GL_EXT_sRGB_write_control"));
    // At this level the string comes back exactly as the driver gave it, with no leading space
    // added.
    EXPECT_EQ(api.GetExtensionString(), core::string(s_FakeExtensions));
    s_FakeExtensions = "GL_OES_depth24";
    EXPECT_TRUE(api.QueryExtension("GL_OES_depth24"));
    // A null string from the driver means no extensions and an empty extension string.
    s_FakeExtensions = nullptr;
    EXPECT_FALSE(api.QueryExtension("GL_OES_depth24"));
    EXPECT_TRUE(api.GetExtensionString().empty());
}

// ---- Child runs: Mesa's overrides hold for a whole process --------------------------------

TEST_F(ApiGLESLoad, DISABLED_ChildLevelFromTheContextVersion)
{
    // Run directly, the disabled child tests skip. The parent checks the output for SKIPPED, so a
    // skipped child cannot pass as a success.
    if (!IsChild())
        GTEST_SKIP() << "runs only as a child with a version override";
    // The level the parent expects from its version override; -1 when none was given.
    const int expected = ExpectedFromEnvironment("PLENX_GL_EXPECT_LEVEL");
    EXPECT_EQ(m_Level, expected);
    EXPECT_EQ(GetGraphicsCaps().gles.featureLevel, expected);
    const int requestedLow = ExpectedFromEnvironment("PLENX_GL_REQUEST_LOW");
    // Asking for a lower level than the context offers must give exactly that lower level.
    if (requestedLow > 0)
    {
        InitApi(static_cast<GfxDeviceLevelGL>(requestedLow));
        EXPECT_EQ(m_Level, requestedLow) << "a newer context never raises the level";
    }
}

TEST_F(ApiGLESLoad, DISABLED_ChildExtensionRemovedByOverride)
{
    if (!IsChild())
        GTEST_SKIP() << "runs only as a child with an extension override";
    // The extension is gone from the driver's list, so the texture-view slot depends on the level
    // alone.
    EXPECT_FALSE(m_Api->QueryExtension("GL_ARB_texture_view"));
    ScopedAbsentNames absent({"glTextureView"});
    ApiGLES level8;
    GetGraphicsCaps().gles.featureLevel = kGfxLevelCore41;
    level8.Load(kGfxLevelCore41);
    EXPECT_EQ(level8.glTextureView, nullptr) << "no extension, level below 10: the slot stays empty";
    s_AbsentNames.clear();
    ApiGLES level10;
    GetGraphicsCaps().gles.featureLevel = kGfxLevelCore43;
    level10.Load(kGfxLevelCore43);
    EXPECT_NE(level10.glTextureView, nullptr) << "level 10 fills it from the core name without an extension";
}

// Each case starts this program again with Mesa's version override and the level to expect. A
// child exit code of 0 with no SKIPPED in its output means the child's checks ran and passed.
TEST(GLOverrides, VersionOverridesSetTheLevel)
{
    std::string reason;
    if (gltest::GetContexts(reason) == nullptr)
        GTEST_SKIP() << reason;
    struct Case
    {
        const char* version;
        int level;
        int requestLow;
    };
    // Each case holds a version string, the expected level, and a lower level to request (0 for
    // none).
    for (const Case& c : {Case{"3.3", 6, 0}, Case{"4.1", 8, 5}, Case{"3.2", 5, 0}})
    {
        std::string output;
        const int code = gltest::RunSelf("ApiGLESLoad.DISABLED_ChildLevelFromTheContextVersion",
                                         {"PLENX_GL_CHILD=1", std::string("MESA_GL_VERSION_OVERRIDE=") + c.version,
                                          "PLENX_GL_EXPECT_LEVEL=" + std::to_string(c.level),
                                          "PLENX_GL_REQUEST_LOW=" + std::to_string(c.requestLow)},
                                         output);
        EXPECT_EQ(code, 0) << c.version << "\n" << output;
        EXPECT_EQ(output.find("SKIPPED ]"), std::string::npos) << output;
    }
}

TEST(GLOverrides, ExtensionOverrideEmptiesFallBackSlots)
{
    std::string reason;
    if (gltest::GetContexts(reason) == nullptr)
        GTEST_SKIP() << reason;
    std::string output;
    // A leading minus in MESA_EXTENSION_OVERRIDE removes that extension from the child's context.
    const int code = gltest::RunSelf("ApiGLESLoad.DISABLED_ChildExtensionRemovedByOverride",
                                     {"PLENX_GL_CHILD=1", "MESA_EXTENSION_OVERRIDE=-GL_ARB_texture_view"}, output);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(output.find("SKIPPED ]"), std::string::npos) << output;
}
