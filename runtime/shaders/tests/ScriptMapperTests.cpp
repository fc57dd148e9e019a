/*
 * Tests the shader name map. A fixture registers a fresh mapper in the manager context and builds
 * one-pass shaders under chosen instance IDs and hide flags. Each test adds shaders and then
 * checks name look-ups, removal, the stored map after streaming, or the free look-up functions.
 * One test traces which shader wins when several share a name. Others trace how older names reach
 * renamed shaders, what a stored mapper keeps, and how dependency lists are searched or filled.
 */
#include "runtime/shaders/ScriptMapper.h"

#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/shaders/tests/ShaderAssetTestFixture.h"
#include "runtime/shaders/tests/ShaderTestBuilder.h"

#include <gtest/gtest.h>

namespace
{
using namespace shadertest;

class ScriptMapperTest : public ShaderAssetTest
{
protected:
    void SetUp() override
    {
        ShaderAssetTest::SetUp();
        m_Mapper = Object::Produce<ScriptMapper>();
        // The mapper is installed as the context's script mapper, so the free look-up functions
        // used below, such as FindQuellformShader, reach this instance.
        SetManagerPtrInContext(ManagerContext::kScriptMapper, m_Mapper);
    }
    // A built shader of the name under the instance ID (0: the next free one).
    Shader* Make(const char* name, int instanceID = 0, std::uint32_t hideFlags = 0)
    {
        Shader* shader = Object::Produce<Shader>(instanceID);
        // BuildShader with OnePassShader gives the shader the parsed name that later look-ups by
        // name must match.
        BuildShader(*shader, OnePassShader(name, 1));
        // The hide flags are set before the caller passes the shader to AddShader, so the mapper
        // sees them when it stores the shader.
        shader->SetHideFlags(static_cast<HideFlags>(hideFlags));
        return shader;
    }

    ScriptMapper* m_Mapper = nullptr;
};

// With flags {61,0,61}, only shader 20 has flags 0, so it wins. With {0,0,61}, two shaders have 0
// and the later one, 20, beats 10. With all three at 61, none is preferred and the first, 10, is
// returned. Destroying 10 in that case moves the answer to 20, the first still alive.
TEST_F(ScriptMapperTest, TheLastShaderNotHiddenWinsElseTheFirstLiveOne)
{
    struct Case
    {
        std::uint32_t flags[3];
        bool firstDestroyed;
        int expected;
    } cases[] = {
        {{61, 0, 61}, false, 20},
        {{0, 0, 61}, false, 20},
        {{61, 61, 61}, false, 10},
        {{61, 0, 61}, true, 20},
        {{61, 61, 61}, true, 20},
    };
    for (const Case& c : cases)
    {
        Shader* shaders[3];
        for (int i = 0; i < 3; ++i)
        {
            // Each case builds fresh shaders under IDs 10, 20 and 30.
            shaders[i] = Make("Same", 10 * (i + 1), c.flags[i]);
            m_Mapper->AddShader(*shaders[i]);
        }
        if (c.firstDestroyed)
            DestroySingleObject(shaders[0]);
        Shader* found = m_Mapper->FindShader(core::string("Same"));
        ASSERT_NE(found, nullptr);
        // The streamed flags and destroy bit identify which case failed.
        EXPECT_EQ(found->GetInstanceID(), c.expected) << c.flags[0] << c.flags[1] << c.flags[2] << c.firstDestroyed;
        // A destroyed first shader is neither removed nor destroyed again. Each remaining removal
        // must report true because that shader was added.
        for (int i = c.firstDestroyed ? 1 : 0; i < 3; ++i)
        {
            EXPECT_TRUE(m_Mapper->RemoveShader(shaders[i]->GetInstanceID()));
            DestroySingleObject(shaders[i]);
        }
    }
    // Every ID used is a multiple of ten, so 12 was never added.
    EXPECT_FALSE(m_Mapper->RemoveShader(12)) << "removing what is not there changes nothing";
}

// Only the new names are added, and look-ups by older names, including one with a leading space,
// must reach them.
TEST_F(ScriptMapperTest, OlderNamesFindTheirRenamedShadersOnceAndExactly)
{
    m_Mapper->AddShader(*Make("Legacy Shaders/Diffuse"));
    m_Mapper->AddShader(*Make("Skybox/6 Sided"));
    for (const char* name : {"Diffuse", " Diffuse", "Legacy Shaders/Diffuse"})
        EXPECT_NE(m_Mapper->FindShader(core::string(name)), nullptr) << name;
    EXPECT_NE(m_Mapper->FindShader(core::string("RenderFX/Skybox")), nullptr);
    EXPECT_EQ(m_Mapper->FindShader(core::string("diffuse")), nullptr) << "old names compare with case";
    EXPECT_EQ(m_Mapper->FindShader(core::string("Specular")), nullptr) << "a missing new name is not translated again";
    // The free function is checked directly: this old name maps to the same name under the legacy
    // prefix.
    EXPECT_STREQ(FindBackwardsCompatShaderName(core::string("Transparent/Cutout/Soft Edge Unlit")),
                 "Legacy Shaders/Transparent/Cutout/Soft Edge Unlit");
}

TEST_F(ScriptMapperTest, TheStoredMapKeepsTheFirstNameOfAShaderAndRebuildsItsNameHalf)
{
    Shader* a = Make("Shared", 30);
    Shader* b = Make("Shared", 20);
    m_Mapper->AddShader(*a);
    m_Mapper->AddShader(*b);
    ScriptMapper* read = Object::Produce<ScriptMapper>();
    // CopyStreamed writes this mapper and reads it into another, so the checks below see only what
    // the stored form kept.
    CopyStreamed(*m_Mapper, *read);
    const NameToObjectMap::NameToObject& names = read->GetShaders().GetNameToObject();
    // Both shaders stay in the name half although their names are equal.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.begin()->second.GetInstanceID(), 20) << "equal names: the smaller instance ID first";

    // Stored by hand: shader 20 twice, "first" then "second".
    dynamic_array<std::uint8_t> bytes(kMemTempAlloc);
    // Appends a 32-bit value low byte first.
    auto word = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // Each entry is three words, the first 20, then a length word and the name bytes, padded with
    // zeros to a 4-byte boundary. "first" ends at byte 25 and pads to 28; "second" ends at 50 and
    // pads to 52.
    auto entry = [&](const char* name) {
        word(20);
        word(0);
        word(0);
        const std::size_t length = std::strlen(name);
        word(static_cast<std::uint32_t>(length));
        for (std::size_t i = 0; i < length; ++i)
            bytes.push_back(static_cast<std::uint8_t>(name[i]));
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    };
    // The leading word is the entry count.
    word(2);
    entry("first");
    entry("second");
    // The final byte is the preload flag, read back as true below.
    bytes.push_back(1);
    ReadObjectFromVector(*read, bytes);
    // Both entries name shader 20, and the object half keeps only the first name read.
    ASSERT_EQ(read->GetShaders().GetObjectToName().size(), 1u);
    EXPECT_EQ(read->GetShaders().GetObjectToName().begin()->second, "first");
    EXPECT_TRUE(read->GetPreloadShaders());

    // A walk of references with preloading off stores only the flag.
    dynamic_array<std::uint8_t> walked(kMemTempAlloc);
    // With preloading off the reference walk writes one byte, the flag. Once preloading is on, the
    // second write gives more than that.
    WriteObjectToVector(*m_Mapper, walked, kReferenceWalkOnly);
    EXPECT_EQ(walked.size(), 1u);
    m_Mapper->SetPreloadShaders(true);
    WriteObjectToVector(*m_Mapper, walked, kReferenceWalkOnly);
    EXPECT_GT(walked.size(), 1u);
    DestroySingleObject(read);
}

TEST_F(ScriptMapperTest, RuntimeLookUpsSearchTheDependenciesOfBakedShadersAndCollectThoseOfOthers)
{
    Shader* plain = Make("Plain");
    Shader* specular = Make("Legacy Shaders/Specular");
    std::vector<PPtr<Shader>> dependencies = {PPtr<Shader>(plain), PPtr<Shader>(specular)};
    // With the baked flag true, the given list is searched, and "Specular" resolves through its
    // newer name to the listed legacy shader.
    EXPECT_EQ(FindQuellformShader(core::string("Specular"), dependencies, true), specular);
    EXPECT_EQ(dependencies.size(), 2u) << "a baked shader's list stays as it is";
    EXPECT_EQ(FindQuellformShader(core::string("Missing"), dependencies, true), nullptr);

    // Plain is added to the mapper before the unbaked look-ups, which append each hit to the list
    // unless it is already there.
    m_Mapper->AddShader(*plain);
    std::vector<PPtr<Shader>> collected;
    EXPECT_EQ(FindQuellformShader(core::string("Plain"), collected, false), plain);
    EXPECT_EQ(FindQuellformShader(core::string("Plain"), collected, false), plain);
    EXPECT_EQ(collected.size(), 1u) << "each found shader is listed once";
}
} // namespace
