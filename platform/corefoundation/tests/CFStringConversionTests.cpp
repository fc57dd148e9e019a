/*
 * Checks that CFStringToString returns the converted text, and an empty one for a null string or
 * for a text the requested encoding cannot hold.
 */
#include "platform/corefoundation/CFStringConversion.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(CFStringConversion, ConvertsOrGivesEmpty)
{
    EXPECT_EQ(CFStringToString(nullptr, kCFStringEncodingUTF8), "");

    CFStringRef text = CFStringCreateWithCString(nullptr, "caf\xC3\xA9", kCFStringEncodingUTF8);
    EXPECT_EQ(CFStringToString(text, kCFStringEncodingUTF8), "caf\xC3\xA9");
    // The same bytes include ones above the ASCII range, so the ASCII conversion fails as a whole
    // and yields an empty text, not partial bytes.
    EXPECT_EQ(CFStringToString(text, kCFStringEncodingASCII), "");
    CFRelease(text);

    // Beyond the stack scratch size the buffer is a temporary block.
    const std::string big(3000, 'q');
    CFStringRef large = CFStringCreateWithCString(nullptr, big.c_str(), kCFStringEncodingUTF8);
    EXPECT_EQ(std::string(CFStringToString(large).c_str()), big);
    CFRelease(large);
}
} // namespace
