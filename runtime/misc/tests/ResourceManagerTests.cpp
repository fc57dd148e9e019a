// The resource manager: paths to objects, their dependency lists and the two-pass preload,
// over data folders the project's writer built and over graphs made in memory.
#include "runtime/misc/ResourceManager.h"

#include "runtime/baseclasses/NamedObject.h"
#include "runtime/misc/tests/SettingsTestFixture.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// An asset that notes, when it awakes, whether the script record of its file is loaded.
class PreloadProbe : public NamedObject
{
    // An asset whose awaking records its instance ID in order and whether the script object is
    // loaded by then, which shows the preload's two passes.
    PLX_DECLARE_OBJECT(PreloadProbe, NamedObject)
    PLX_DECLARE_SERIALIZE()
    PreloadProbe(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        Super::AwakeFromLoad(mode);
        s_Awakened.push_back(GetInstanceID());
        m_ScriptLoadedAtAwake = Object::IDToPointer(s_ScriptInstanceID) != nullptr;
    }
    bool m_ScriptLoadedAtAwake = false;
    // Set by the test to the script's instance ID before the preload runs.
    static inline int s_ScriptInstanceID = 0;
    // Shared across instances; the test clears it before preloading so it holds only that
    // preload's awakings.
    static inline std::vector<int> s_Awakened;
};
template <class TransferFunction> void PreloadProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
// Registered under class ID 9970.
PLX_IMPLEMENT_SERIALIZE(PreloadProbe)
PLX_IMPLEMENT_CLASS(PreloadProbe, 9970, kClassNoFlags)

namespace
{
class ResourceManagerTest : public plenxtest::SettingsTest
{
protected:
    // Registered so the data folder built below can hold PreloadProbe objects.
    void RegisterExtraClasses() override { RegisterClass<PreloadProbe>(); }

    // Builds a dependency record from plain instance IDs, in the order given.
    static ResourceManager::Dependency Record(int object, std::initializer_list<int> dependencies)
    {
        ResourceManager::Dependency record;
        record.m_Object = PPtr<Object>(object);
        for (int dependency : dependencies)
            record.m_Dependencies.push_back(PPtr<Object>(dependency));
        return record;
    }
};

TEST_F(ResourceManagerTest, PathsAreAskedForInLowerCaseAndKeepTheirStoredOrder)
{
    ResourceManager* manager = Make<ResourceManager>();
    // The same path twice keeps both entries in insertion order (20, then 10); "sounds/boo" is a
    // prefix that must not match.
    manager->m_Container.insert({core::string("sounds/boom"), PPtr<Object>(20)});
    manager->m_Container.insert({core::string("Caps/Key"), PPtr<Object>(30)});
    manager->m_Container.insert({core::string("sounds/boom"), PPtr<Object>(10)});
    manager->m_Container.insert({core::string("sounds/boo"), PPtr<Object>(40)});

    ResourceManager* read = Make<ResourceManager>();
    CopyStreamed(*manager, *read);
    std::vector<int> found;
    // The asked path is lowered before lookup, so "Sounds/BOOM" finds both "sounds/boom" entries.
    for (auto range = read->GetPathRange(core::string("Sounds/BOOM")); range.first != range.second; ++range.first)
        found.push_back(range.first->second.GetInstanceID());
    EXPECT_EQ(found, (std::vector<int>{20, 10})) << "both, in stored order";
    auto caps = read->GetPathRange(core::string("Caps/Key"));
    // Lookup lowers the key but stored paths are compared as stored, so "Caps/Key" can never be
    // found.
    EXPECT_EQ(caps.first, caps.second) << "a stored key with a capital is never found";
    auto none = read->GetPathRange(core::string("nothing"));
    EXPECT_EQ(none.first, none.second);
    EXPECT_EQ(std::distance(read->GetAll().first, read->GetAll().second), 4);
    // Stored keys sort by bytes, which puts the capital C before every lowercase key.
    EXPECT_STREQ(read->GetAll().first->first.c_str(), "Caps/Key") << "byte order";
}

TEST_F(ResourceManagerTest, TheStreamedFormIsCountsPathsAndReferences)
{
    ResourceManager* manager = Make<ResourceManager>();
    manager->m_Container.insert({core::string("ab"), PPtr<Object>(6)});
    manager->m_DependentAssets.push_back(Record(6, {8}));
    dynamic_array<std::uint8_t> bytes(kMemTempAlloc);
    // The expected bytes show counts as four-byte integers, strings padded to four bytes and each
    // reference taking twelve bytes.
    WriteObjectToVector(*manager, bytes);
    // clang-format off
    const std::vector<std::uint8_t> expected = serializetest::Bytes({
        1, 0, 0, 0,                                      // one path
        2, 0, 0, 0, 'a', 'b', 0, 0,                      // "ab", padded
        6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // its object
        1, 0, 0, 0,                                      // one dependency record
        6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // of the object
        1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // which needs one
    });
    // clang-format on
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
}

TEST_F(ResourceManagerTest, DependencyWalksEndOnCyclesAndSurviveDeepChains)
{
    ResourceManager* manager = Make<ResourceManager>();
    // Stored out of order: the reader sorts them.
    manager->m_DependentAssets.push_back(Record(-40, {-42}));
    manager->m_DependentAssets.push_back(Record(-20, {-22, -30, -24}));
    manager->m_DependentAssets.push_back(Record(-22, {-20, -26}));
    manager->m_DependentAssets.push_back(Record(-30, {-22}));
    manager->m_DependentAssets.push_back(Record(-42, {-40}));
    ResourceManager* read = Make<ResourceManager>();
    CopyStreamed(*manager, *read);

    dynamic_array<int> ids(kMemTempAlloc);
    // From -20: -20, then -22, whose -20 is already listed and whose -26 has no record, then -30,
    // whose -22 is already listed, then -24.
    read->FindDependencies(-20, ids);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{-20, -22, -26, -30, -24}))
        << "depth first, pre-order, each once";
    ids.clear();
    read->FindDependencies(-40, ids);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{-40, -42}));
    // The list is not cleared, and -42 and -40 are already in it, so nothing is added.
    read->FindDependencies(-42, ids);
    EXPECT_EQ(ids.size(), 2u) << "IDs already listed are not added again";
    ids.clear();
    read->FindDependencies(-8, ids);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{-8})) << "no record: the object alone";
    read->PreloadDependencies(-20); // a cycle of objects that are not loaded: ends, loads nothing

    // A chain far deeper than a thread's stack would allow recursion to follow.
    constexpr int kDepth = 200000;
    read->ClearDependencyInfo();
    for (int i = kDepth - 1; i >= 0; --i) // ascending IDs, as a read leaves them
        read->m_DependentAssets.push_back(Record(-2 * (i + 1), {-2 * (i + 2)}));
    ids.clear();
    read->FindDependencies(-2, ids);
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kDepth + 1));
    EXPECT_EQ(ids.back(), -2 * (kDepth + 1));
    // Must also finish on the deep chain, none of whose objects is loaded.
    read->PreloadDependencies(-2);
}

TEST_F(ResourceManagerTest, ScriptRecordsLoadBeforeEverythingThatDependsOnThem)
{
    core::string error;
    // Path things/a leads to object 3, which depends on 2 and 1; object 2 depends on 4, and object
    // 1 is the script.
    ASSERT_TRUE(BuildFolder("manager ResourceManager\n"
                            "  m_Container = [{first: \"things/a\", second: @\"resources.assets\":3}]\n"
                            "  m_DependentAssets = [\n"
                            "    {m_Object: @\"resources.assets\":3, m_Dependencies: [@\"resources.assets\":2,\n"
                            "                                                       @\"resources.assets\":1]},\n"
                            "    {m_Object: @\"resources.assets\":2, m_Dependencies: [@\"resources.assets\":4]}]\n"
                            "file resources.assets\n"
                            "object 1 MonoScript\n"
                            "object 2 PreloadProbe\n"
                            "object 3 PreloadProbe\n"
                            "object 4 PreloadProbe\n",
                            error))
        << error.c_str();
    PersistentManager& persistent = GetPersistentManager();
    // Maps a local identifier in resources.assets to its instance ID.
    auto id = [&](std::int64_t localIdentifier)
    { return persistent.GetInstanceIDFromPathAndFileID(core::string("resources.assets"), localIdentifier); };
    PreloadProbe::s_ScriptInstanceID = id(1);
    PreloadProbe::s_Awakened.clear();
    // The manager is loaded from the global game managers file, where it is local identifier 13.
    ResourceManager* manager = dynamic_cast<ResourceManager*>(static_cast<Object*>(
        PPtr<Object>(persistent.GetInstanceIDFromPathAndFileID(core::string(kGlobalGameManagersFileName), 13))));
    ASSERT_NE(manager, nullptr);
    auto range = manager->GetPathRange(core::string("Things/A"));
    ASSERT_NE(range.first, range.second);
    const int requested = range.first->second.GetInstanceID();
    EXPECT_EQ(requested, id(3));

    dynamic_array<int> closure(kMemTempAlloc);
    manager->FindDependencies(requested, closure);
    // The closure is pre-order, 3, 2, 4, then 1, with the script last.
    EXPECT_EQ(std::vector<int>(closure.begin(), closure.end()), (std::vector<int>{id(3), id(2), id(4), id(1)}));

    manager->PreloadDependencies(requested);
    // Only 2 and 4 awake: the script loads before them, and the requested object 3 is left
    // unloaded.
    EXPECT_EQ(PreloadProbe::s_Awakened, (std::vector<int>{id(2), id(4)})) << "the requested object is not loaded";
    PreloadProbe* probe = dynamic_cast<PreloadProbe*>(Object::IDToPointer(id(2)));
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(probe->m_ScriptLoadedAtAwake) << "the script came in the first pass";
    EXPECT_NE(Object::IDToPointer(id(1)), nullptr);
    EXPECT_EQ(Object::IDToPointer(id(3)), nullptr);
}
} // namespace
