// The math types' Transfer templates through both streamed back ends and the safe reader
// (in both byte orders): each value must come back streaming the very bytes it was
// written as.
#include "runtime/geometry/AABB.h"
#include "runtime/geometry/BoundsInt.h"
#include "runtime/math/AnimationCurve.h"
#include "runtime/math/Gradient.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/serialize/tests/TypeTreeWriters.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace serializetest;

namespace
{
// Checks one value against every read path. The streamed writer fixes the reference bytes and
// their size. A streamed read, a safe read guided by the generated tree and a safe read of a
// byte-swapped copy must each write those same bytes again. Comparing bytes rather than values
// needs no equality operator on T. A false result from ReadSafe means the read met no error.
template <class T>
void ExpectRoundTrips(T value, std::size_t expectedSize)
{
    const std::vector<std::uint8_t> bytes = WriteStreamed(value);
    EXPECT_EQ(expectedSize, bytes.size());
    const TypeTree tree = GenerateTree(value);

    T streamed{};
    EXPECT_EQ(bytes.size(), ReadStreamed(streamed, bytes));
    EXPECT_EQ(bytes, WriteStreamed(streamed)) << "streamed";

    T safe{};
    EXPECT_FALSE(ReadSafe(safe, tree, bytes));
    EXPECT_EQ(bytes, WriteStreamed(safe)) << "safe";

    T swapped{};
    // The swapped copy is read with kSwapByteOrder, so the reader must restore every field's byte
    // order for the rewritten bytes to match.
    EXPECT_FALSE(ReadSafe(swapped, tree, SwapStreamByTree(tree, bytes), kSwapByteOrder));
    EXPECT_EQ(bytes, WriteStreamed(swapped)) << "safe, other byte order";
}

std::vector<std::string> FieldNames(const TypeTree& tree)
{
    std::vector<std::string> names;
    // Starts at 1 to skip the root. Names come in pre-order, so nested fields appear after their
    // parents, not only the direct children.
    for (std::uint32_t i = 1; i < tree.GetNodeCount(); ++i)
        names.push_back(TypeTreeIterator(&tree, i).Name());
    return names;
}

class MathTypeSerialization : public plenxtest::RuntimeTest
{
};

TEST_F(MathTypeSerialization, VectorsColoursAndQuaternions)
{
    // Each expected size is the sum of the component widths: two 4-byte floats give 8, four floats
    // give 16, and ColorRGBA32's four one-byte channels give 4.
    ExpectRoundTrips(Vector2f(1.5f, -2.25f), 8);
    ExpectRoundTrips(Vector3f(1, -2, 3.5f), 12);
    ExpectRoundTrips(Vector4f(1, 2, 3, 4), 16);
    ExpectRoundTrips(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f), 16);
    ExpectRoundTrips(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f), 16);
    ExpectRoundTrips(ColorRGBA32(1, 2, 3, 4), 4);
    ExpectRoundTrips(Vector3Int(-1, 2, 300000), 12);

    Vector3f v(7, 8, 9);
    const TypeTree tree = GenerateTree(v);
    EXPECT_STREQ("Vector3f", tree.Root().Type());
    // Vector3f's fixed size, three 4-byte floats, is recorded on its root node.
    EXPECT_EQ(12, tree.Root().GetNode().m_ByteSize);
    EXPECT_EQ((std::vector<std::string>{"x", "y", "z"}), FieldNames(tree));
}

TEST_F(MathTypeSerialization, MatricesAndBounds)
{
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<float>(i) * 1.5f;
    // A 4x4 float matrix streams 16 × 4 = 64 bytes and a 3x3 one streams 9 × 4 = 36. Each bounds
    // type holds two three-component vectors, 2 × 12 = 24.
    ExpectRoundTrips(m, 64);
    Matrix3x3f n;
    for (int i = 0; i < 9; ++i)
        n[i] = static_cast<float>(i) - 4.0f;
    ExpectRoundTrips(n, 36);
    ExpectRoundTrips(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)), 24);
    ExpectRoundTrips(BoundsInt(Vector3Int(-5, 0, 5), Vector3Int(10, 20, 30)), 24);

    // Elements are stored row by row: e01 is row 0, column 1.
    const TypeTree tree = GenerateTree(m);
    EXPECT_EQ("e01", FieldNames(tree)[1]);
    const std::vector<std::uint8_t> bytes = WriteStreamed(m);
    float e01 = 0;
    // Bytes 4 to 7 hold the second float written. Comparing them with Get(0, 1) rather than with a
    // fill index ties the stream order to row and column.
    std::memcpy(&e01, &bytes[4], 4);
    EXPECT_EQ(m.Get(0, 1), e01);
}

TEST_F(MathTypeSerialization, CurvesAndGradients)
{
    AnimationCurve curve;
    AnimationCurve::Keyframe a(0.0f, 1.0f);
    a.outSlope = 2.0f;
    AnimationCurve::Keyframe b(1.5f, -3.0f);
    b.inSlope = 0.5f;
    curve.AddKey(a);
    curve.AddKey(b);
    curve.SetPreInfinity(kWrapModeRepeat);
    curve.SetPostInfinity(kWrapModePingPong);
    // Count, two 16-byte keys, the three wrap and order values.
    ExpectRoundTrips(curve, 4 + 2 * 16 + 12);
    const TypeTree curveTree = GenerateTree(curve);
    // The curve's root records version 2, and its first child is the keyframe vector m_Curve.
    EXPECT_EQ(2, curveTree.Root().GetNode().m_Version);
    EXPECT_STREQ("m_Curve", curveTree.Root().Children().Name());
    EXPECT_STREQ("vector", curveTree.Root().Children().Type());

    Gradient gradient;
    const Gradient::ColorKey colors[] = {{ColorRGBAf(1, 0, 0, 1), 0.0f}, {ColorRGBAf(0, 1, 0, 1), 0.25f},
                                         {ColorRGBAf(0, 0, 1, 1), 1.0f}};
    const Gradient::AlphaKey alphas[] = {{1.0f, 0.0f}, {0.5f, 1.0f}};
    // Only three colour keys and two alpha keys are set, yet the expected size still counts all
    // eight key slots and sixteen times, so unused slots are streamed too.
    gradient.SetKeys(colors, 3, alphas, 2);
    gradient.SetMode(GradientMode(1));
    // Eight 16-byte keys, sixteen 16-bit times, the mode, two counts and alignment.
    ExpectRoundTrips(gradient, 8 * 16 + 16 * 2 + 4 + 2 + 2);
}

TEST_F(MathTypeSerialization, HashesAndGUIDs)
{
    const char text[] = "serialized";
    // sizeof(text) counts the terminating null, so eleven bytes are hashed. The hash streams as 16
    // bytes.
    ExpectRoundTrips(Hash128(text, sizeof(text)), 16);
    // The GUID is four 32-bit words, 16 bytes, shown in the tree as data[0] to data[3].
    ExpectRoundTrips(PlenxGUID(0x01020304u, 5, 14, 0xFFFFFFFFu), 16);
    PlenxGUID guid;
    const TypeTree tree = GenerateTree(guid);
    EXPECT_STREQ("GUID", tree.Root().Type());
    EXPECT_EQ((std::vector<std::string>{"data[0]", "data[1]", "data[2]", "data[3]"}), FieldNames(tree));
}

// A gradient stored at version 1 kept its keys as 8-bit colours: the safe reader answers
// the version question from the stored tree and the keys are widened.
struct GradientVersion1
{
    // The fields mirror the stored layout. No SetVersion call is made, so the generated tree keeps
    // the default version. GetTypeString gives the root the type name Gradient, so Gradient's own
    // Transfer reads it.
    ColorRGBA32 keys[8];
    std::uint16_t times[16] = {};
    std::int32_t mode = 0;
    std::uint8_t colorCount = 2;
    std::uint8_t alphaCount = 2;
    static const char* GetTypeString() { return "Gradient"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kKeys[8] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
        static const char* const kTimes[16] = {"ctime0", "ctime1", "ctime2", "ctime3", "ctime4", "ctime5",
                                               "ctime6", "ctime7", "atime0", "atime1", "atime2", "atime3",
                                               "atime4", "atime5", "atime6", "atime7"};
        for (int i = 0; i < 8; ++i)
            transfer.Transfer(keys[i], kKeys[i]);
        for (int i = 0; i < 16; ++i)
            transfer.Transfer(times[i], kTimes[i]);
        transfer.Transfer(mode, "m_Mode");
        transfer.Transfer(colorCount, "m_NumColorKeys");
        transfer.Transfer(alphaCount, "m_NumAlphaKeys");
        // The closing Align pads the two one-byte counts that follow the 4-byte mode.
        transfer.Align();
    }
};

TEST_F(MathTypeSerialization, OlderGradientVersionReadsThroughItsVersionBranch)
{
    GradientVersion1 old;
    old.keys[0] = ColorRGBA32(255, 0, 0, 255);
    // An 8-bit channel widens by division by 255: alpha 51 reads as 51 / 255 = 0.2, and 255 reads
    // as 1.
    old.keys[1] = ColorRGBA32(0, 0, 255, 51);
    old.times[1] = 65535;
    // times[1] is ctime1 and times[9] is atime1. The second colour time must pass through at the
    // top of its 16-bit range.
    old.times[9] = 65535;
    const TypeTree tree = GenerateTree(old);
    Gradient gradient;
    EXPECT_FALSE(ReadSafe(gradient, tree, WriteStreamed(old)));
    EXPECT_EQ(ColorRGBAf(1, 0, 0, 1), gradient.GetKey(0));
    EXPECT_EQ(ColorRGBAf(0, 0, 1, 0.2f), gradient.GetKey(1));
    EXPECT_EQ(65535, gradient.GetColorTime(1));
}
} // namespace
