// Entry-point look-up and the renderer and GPU queries of the platform layer.
#include "platform/cgl/CGLProcAddress.h"
#include "platform/cgl/CGLRendererInfo.h"

#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

// glClear is a core name found as a symbol; an invented name and a null name give null from both
// look-ups.
TEST(CGLProcAddress, CoreNamesResolveInTheLibraryAndUnknownOnesDoNot)
{
    EXPECT_NE(CGLGetProcAddressCore("glClear"), nullptr);
    EXPECT_EQ(CGLGetProcAddressCore("glPlenxNoSuchFunction"), nullptr);
    EXPECT_EQ(CGLGetProcAddressCore(nullptr), nullptr);
    EXPECT_EQ(CGLGetProcAddress(nullptr), nullptr);
}

TEST(CGLProcAddress, LookUpsCanBeReplacedAndRestored)
{
    auto none = [](const char*) -> void* { return nullptr; };
    // While the system look-up is in place the previous value comes back as null, the same value
    // that restores it below.
    EXPECT_EQ(CGLSetCoreProcLookup(none), nullptr);
    EXPECT_EQ(CGLSetProcLookup(none), nullptr);
    // With both look-ups replaced, even a core name is absent.
    EXPECT_EQ(CGLGetProcAddressCore("glClear"), nullptr);
    EXPECT_EQ(CGLGetProcAddress("glClear"), nullptr);
    CGLSetCoreProcLookup(nullptr);
    CGLSetProcLookup(nullptr);
    // After restoring, the core look-up agrees with calling the system one directly.
    EXPECT_EQ(CGLGetProcAddressCore("glClear"), CGLSystemGetProcAddressCore("glClear"));
}

TEST(CGLRendererInfo, OneRendererNotAccelerated)
{
    CGLRendererInfo info = nullptr;
    int count = 0;
    // All display bits are set, and the list still holds exactly one renderer.
    ASSERT_EQ(CGLQueryRendererInfo(0xFFFFFFFFu, &info, &count), 0);
    EXPECT_EQ(count, 1);
    int value = -1;
    EXPECT_EQ(CGLDescribeRenderer(info, 0, kCGLRPAccelerated, &value), 0);
    EXPECT_EQ(value, 0);
    // Index 1 is past the one-entry list and property 1 is unknown, so both calls fail.
    EXPECT_NE(CGLDescribeRenderer(info, 1, kCGLRPAccelerated, &value), 0);
    EXPECT_NE(CGLDescribeRenderer(info, 0, static_cast<CGLRendererProperty>(1), &value), 0);
    CGLDestroyRendererInfo(info);
    // A null list pointer is refused.
    EXPECT_NE(CGLQueryRendererInfo(0, nullptr, &count), 0);
}

TEST(CGLRendererInfo, VideoCardIdsFromTheFirstCardWithAVendor)
{
    plenxtest::TempFolder folder;
    const std::filesystem::path root = folder.Path();
    auto write = [&](const char* card, const char* vendor, const char* device)
    {
        std::filesystem::create_directories(root / card / "device");
        if (vendor != nullptr)
            std::ofstream(root / card / "device" / "vendor") << vendor;
        if (device != nullptr)
            std::ofstream(root / card / "device" / "device") << device;
    };
    int vendor = -1, device = -1;
    // A missing root sets both ids to 0, overwriting the -1 they started with.
    CGLGetVideoCardIDs(vendor, device, (root / "missing").c_str());
    EXPECT_EQ(vendor, 0);
    EXPECT_EQ(device, 0);

    // The connector entry is ignored even though its vendor is valid; the numbered cards are
    // written out of numeric order.
    write("card0-HDMI-A-1", "0x1234\n", "0x1\n");
    write("card10", "0x10de\n", "0x2000\n");
    write("card2", "not hex", "0x2\n");
    write("card3", "0x8086\n", "0xffffff\n");
    CGLGetVideoCardIDs(vendor, device, root.c_str());
    EXPECT_EQ(vendor, 0x8086) << "card2's vendor does not parse, card3 comes before card10";
    EXPECT_EQ(device, 0) << "an id out of range reads as 0";
}
