// The engine's own occlusion kit: published while initialised, it refuses every tome, so
// culling takes its plane paths.

#include "modules/umbra/UmbraModule.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

using UmbraModuleTest = plenxtest::RuntimeTest;

TEST_F(UmbraModuleTest, TheKitIsPublishedWhileInitialisedAndRefusesEveryTome)
{
    // The module is not initialised when the test starts, so nothing is published yet.
    EXPECT_EQ(GetIUmbra(), nullptr);
    InitializeModule_Umbra();
    IUmbra* kit = GetIUmbra();
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->LoadUmbraTome(nullptr, 0), nullptr) << "no data, no message";
    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(kit->LoadUmbraTome(data, 0), nullptr);
    EXPECT_LOG(kLogTypeWarning,
               "Loading deprecated Occlusion Culling is not supported. Please rebake the occlusion culling data.");
    EXPECT_EQ(kit->LoadUmbraTome(data, sizeof(data)), nullptr);
    // Without a tome the portal call returns before logging anything.
    kit->SetOcclusionPortalEnabled(nullptr, nullptr, 3, true);
    EXPECT_TRUE(kit->QueryPortalVisibility(nullptr, nullptr, 0, 0, 1)) << "a failed query: planes instead";
    // Entry 1 already has the bit, and entry 2 lies outside [0, 2), so only entry 0 changes. Entry
    // 2 staying 0 shows that the end is exclusive.
    std::uint8_t flags[3] = {0, 0x80, 0};
    kit->CullBoundingSpheresUmbra(nullptr, nullptr, 0, 2, flags, 0x80, true);
    EXPECT_EQ(flags[0], 0x80);
    EXPECT_EQ(flags[2], 0);
    // Clean-up withdraws the kit, so the interface reads null again.
    CleanupModule_Umbra();
    EXPECT_EQ(GetIUmbra(), nullptr);
}
