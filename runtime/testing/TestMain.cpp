// The main of every test executable: GoogleTest with the engine's log captured, so a
// test fails on an error it did not expect.
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    plenxtest::InstallLogCapture();
    return RUN_ALL_TESTS();
}
