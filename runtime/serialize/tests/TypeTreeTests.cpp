/*
 * Tests TypeTree: names and types stored as offsets into a shared common-string table or the
 * tree's own buffer, the byte-offset table, level walks and dotted-path lookup. It also covers the
 * streamed compatibility check, the blob form in both byte orders and its refusal of damaged
 * input, the older nested form, and the per-node read records that must track every change.
 * MakeColorTree builds the shared fixture, whose nodes are numbered in insertion order: 0 root, 1
 * m_Color, 2 to 5 the channels r, g, b, a, and 6 m_Name. The tests address nodes by these indices.
 */
#include "runtime/serialize/TypeTree.h"

#include "runtime/serialize/tests/TypeTreeWriters.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace serializetest;

namespace
{
using Plenx::CommonString::kCommonStringOffsetBit;

// Root "Base" ("Color") with children r, g, b, a (floats), then "m_Name" (a string).
TypeTree MakeColorTree()
{
    TypeTree tree;
    tree.AssignTypeString(tree.Root(), "Color");
    tree.AssignNameString(tree.Root(), "Base");
    const TypeTreeIterator color = tree.AddChild(tree.Root());
    tree.AssignTypeString(color, "ColorRGBA");
    tree.AssignNameString(color, "m_Color");
    for (const char* channel : {"r", "g", "b", "a"})
    {
        const TypeTreeIterator c = tree.AddChild(color);
        tree.AssignTypeString(c, "float");
        tree.AssignNameString(c, channel);
        // Only the four channels get a byte size; every other node keeps the node's default.
        tree.GetNode(c).m_ByteSize = 4;
    }
    const TypeTreeIterator name = tree.AddChild(tree.Root());
    tree.AssignTypeString(name, "string");
    tree.AssignNameString(name, "m_Name");
    return tree;
}

TEST(TypeTree, CommonStringsKeepTheirStoredOffsets)
{
    // Each pair is a common string and its offset in the shared table. The offsets are pinned, so
    // any change to the table fails here.
    const std::pair<const char*, std::uint32_t> expected[] = {
        {"AABB", 0},   {"Array", 49},   {"Base", 55},     {"int", 222},       {"m_Script", 490},
        {"size", 795}, {"string", 840}, {"vector", 981},  {"BoundsInt", 1083},
    };
    dynamic_array<char> buffer;
    for (const auto& e : expected)
    {
        std::uint32_t offset = 0;
        TypeTree::CreateString(offset, buffer, e.first);
        // A common string yields its table offset with kCommonStringOffsetBit set and adds nothing
        // to the local buffer, as the empty check below confirms.
        EXPECT_EQ(e.second | kCommonStringOffsetBit, offset) << e.first;
    }
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(1094u, Plenx::CommonString::kBufferSize);

    std::uint32_t first = 0;
    std::uint32_t second = 0;
    // A name outside the table goes into the local buffer once, with its terminating zero. Asking
    // again returns the same offset without appending.
    TypeTree::CreateString(first, buffer, "m_OwnName");
    TypeTree::CreateString(second, buffer, "m_OwnName");
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::string("m_OwnName") + '\0', std::string(buffer.begin(), buffer.end()));
}

TEST(TypeTree, ByteOffsetsGrowWithUnsetCells)
{
    TypeTree tree;
    TypeTreeIterator last = tree.Root();
    // Eight nodes in all: the root and seven children, with index 7 the last.
    for (int i = 0; i < 7; ++i)
        last = tree.AddChild(tree.Root());
    tree.AssignByteOffset(TypeTreeIterator(&tree, 0), 0);
    tree.AssignByteOffset(TypeTreeIterator(&tree, 1), 8);
    // Setting index 5 grows the table to six cells; cells 2 to 4, never set, read as 0xFFFFFFFF.
    tree.AssignByteOffset(TypeTreeIterator(&tree, 5), 40);
    ASSERT_EQ(6u, tree.GetByteOffsets().size());
    for (int i = 2; i <= 4; ++i)
        EXPECT_EQ(0xFFFFFFFFu, tree.GetByteOffsets()[i]);
    EXPECT_EQ(40u, TypeTreeIterator(&tree, 5).ByteOffset());
    // Index 7 lies past the table's end and also reads as unset.
    EXPECT_EQ(0xFFFFFFFFu, TypeTreeIterator(&tree, 7).ByteOffset());
}

TEST(TypeTree, IteratorsWalkLevels)
{
    const TypeTree tree = MakeColorTree();
    const TypeTreeIterator root = tree.Root();
    EXPECT_TRUE(root.Father().IsNull());
    // Children returns the first child, and Next walks siblings, giving null after the last. Last
    // jumps to a level's final sibling and returns that same node when called on it.
    const TypeTreeIterator color = root.Children();
    EXPECT_STREQ("m_Color", color.Name());
    EXPECT_STREQ("ColorRGBA", color.Type());
    // ColorRGBA is a common string, so its type text points into the shared table.
    EXPECT_TRUE(Plenx::CommonString::IsInBuffer(color.Type()));
    const TypeTreeIterator r = color.Children();
    EXPECT_TRUE(r.Children().IsNull());
    EXPECT_EQ(color, r.Father());
    EXPECT_STREQ("a", r.Last().Name());
    EXPECT_EQ(r.Last(), r.Last().Last());
    EXPECT_STREQ("m_Name", color.Next().Name());
    EXPECT_TRUE(color.Next().Next().IsNull());
    EXPECT_TRUE(r.Last().Next().IsNull());

    // Lookup follows dotted names down from the root's children. Names must match whole, and a
    // path through a leaf or to a missing child gives null.
    EXPECT_STREQ("r", FindAttributeInTypeTreeNoArrays(root, "m_Color.r").Name());
    EXPECT_EQ(color, FindAttributeInTypeTreeNoArrays(root, "m_Color"));
    EXPECT_TRUE(FindAttributeInTypeTreeNoArrays(root, "m_Col").IsNull());
    EXPECT_TRUE(FindAttributeInTypeTreeNoArrays(root, "m_Color.x").IsNull());
    EXPECT_TRUE(FindAttributeInTypeTreeNoArrays(root, "m_Name.r").IsNull());
}

TEST(TypeTree, StreamedCompatibilityComparesWhatTheLayoutDependsOn)
{
    // Each case changes one node of a fresh copy and states whether the two trees should still
    // count as streaming the same bytes.
    struct Case
    {
        const char* what;
        void (*change)(TypeTree&);
        bool compatible;
    };
    // The array flag and meta bits other than 0x4000 leave compatibility intact. The 0x4000 bit,
    // an extra child, a byte size, a version, a field name or a type name each break it.
    const Case cases[] = {
        {"nothing", [](TypeTree&) {}, true},
        {"array flag", [](TypeTree& t) { t.GetNode(TypeTreeIterator(&t, 2)).m_IsArray = 1; }, true},
        {"other meta bits", [](TypeTree& t) { t.GetNode(TypeTreeIterator(&t, 2)).m_MetaFlag |= 0x8041; }, true},
        {"align bit", [](TypeTree& t) { t.GetNode(TypeTreeIterator(&t, 2)).m_MetaFlag |= 0x4000; }, false},
        {"one more child", [](TypeTree& t) { t.AddChild(TypeTreeIterator(&t, 6)); }, false},
        {"byte size", [](TypeTree& t) { t.GetNode(TypeTreeIterator(&t, 3)).m_ByteSize = 8; }, false},
        {"version", [](TypeTree& t) { t.GetNode(TypeTreeIterator(&t, 1)).m_Version = 2; }, false},
        {"field name", [](TypeTree& t) { t.AssignNameString(TypeTreeIterator(&t, 2), "red"); }, false},
        {"type name", [](TypeTree& t) { t.AssignTypeString(TypeTreeIterator(&t, 2), "double"); }, false},
    };
    for (const Case& c : cases)
    {
        const TypeTree a = MakeColorTree();
        TypeTree b = MakeColorTree();
        c.change(b);
        EXPECT_EQ(c.compatible, IsStreamedBinaryCompatible(a, b)) << c.what;
    }
    // Equal texts in different buffers compare as equal.
    TypeTree local = MakeColorTree();
    // The const_cast lets CreateString write straight into the tree's own buffer and set node 2's
    // name offset for the same text "r", bypassing AssignNameString.
    TypeTree::CreateString(local.GetNode(TypeTreeIterator(&local, 2)).m_NameStrOffset,
                           const_cast<dynamic_array<char>&>(local.GetStringBuffer()), "r");
    EXPECT_TRUE(IsStreamedBinaryCompatible(MakeColorTree(), local));
}

TEST(TypeTree, BlobFormRoundTripsInBothByteOrders)
{
    TypeTree tree = MakeColorTree();
    // A version on node 1 and a meta flag on node 6 give the round trip non-default values to
    // carry.
    tree.GetNode(TypeTreeIterator(&tree, 1)).m_Version = 3;
    tree.GetNode(TypeTreeIterator(&tree, 6)).m_MetaFlag = 0x8000;
    for (bool swap : {false, true})
    {
        const std::vector<std::uint8_t> blob = WriteTypeTreeBlob(tree, swap);
        TypeTree read;
        const std::uint8_t* cursor = blob.data();
        ASSERT_TRUE(read.BlobRead(cursor, blob.data() + blob.size(), 17, swap));
        EXPECT_EQ(blob.data() + blob.size(), cursor);
        ASSERT_EQ(tree.GetNodeCount(), read.GetNodeCount());
        // Node records are compared as raw memory, 24 bytes each, so every field must come back
        // identical.
        EXPECT_EQ(0, std::memcmp(tree.GetNodes().data(), read.GetNodes().data(), tree.GetNodeCount() * 24));
        EXPECT_TRUE(IsStreamedBinaryCompatible(tree, read));
        EXPECT_STREQ("Color", read.Root().Type());
    }
}

TEST(TypeTree, ImplausibleBlobsAreRefused)
{
    const TypeTree tree = MakeColorTree();
    const std::vector<std::uint8_t> good = WriteTypeTreeBlob(tree);
    struct Case
    {
        const char* what;
        void (*damage)(std::vector<std::uint8_t>&);
    };
    // The damage offsets assume an 8-byte header whose first four bytes hold the node count,
    // followed by 24-byte node records. In each record, byte 2 carries the node's level and offset
    // 12 its byte size.
    const Case cases[] = {
        {"string buffer one byte past the end", [](std::vector<std::uint8_t>& b) { b.pop_back(); }},
        {"no nodes", [](std::vector<std::uint8_t>& b) { std::memset(b.data(), 0, 4); }},
        {"huge node count", [](std::vector<std::uint8_t>& b) { std::memset(b.data(), 0xFF, 4); }},
        {"level jump", [](std::vector<std::uint8_t>& b) { b[8 + 24 * 2 + 2] = 3; }},
        {"second root", [](std::vector<std::uint8_t>& b) { b[8 + 24 * 2 + 2] = 0; }},
        {"common name past the buffer", [](std::vector<std::uint8_t>& b) { std::memset(&b[8 + 24 + 8], 0x7F, 3); }},
        {"local name past the buffer", [](std::vector<std::uint8_t>& b) { b[8 + 8 + 3] = 0; }},
        {"byte size below -1", [](std::vector<std::uint8_t>& b) { std::memset(&b[8 + 24 + 12], 0xF0, 4); }},
        {"short header", [](std::vector<std::uint8_t>& b) { b.resize(7); }},
    };
    for (const Case& c : cases)
    {
        std::vector<std::uint8_t> blob = good;
        c.damage(blob);
        TypeTree read;
        const std::uint8_t* cursor = blob.data();
        EXPECT_FALSE(read.BlobRead(cursor, blob.data() + blob.size(), 17, false)) << c.what;
        // A refused blob leaves the cursor where it started and the tree with only its root, so a
        // failed read changes nothing.
        EXPECT_EQ(blob.data(), cursor) << c.what;
        EXPECT_EQ(1u, read.GetNodeCount()) << c.what;
    }
}

TEST(TypeTree, OlderFormReadsEveryVersionAndRenamesSInt32)
{
    TypeTree tree = MakeColorTree();
    // Node 2's type SInt32 must come back as int, and node 3's UInt32 as the shared unsigned int
    // literal. Node 4 carries the 0x4000 meta bit.
    tree.AssignTypeString(TypeTreeIterator(&tree, 2), "SInt32");
    tree.AssignTypeString(TypeTreeIterator(&tree, 3), "UInt32");
    tree.GetNode(TypeTreeIterator(&tree, 4)).m_MetaFlag = 0x4000;
    for (int version : {2, 3, 9, 11})
    {
        for (bool swap : {false, true})
        {
            std::vector<std::uint8_t> bytes;
            WriteTypeTreeOldForm(tree.Root(), bytes, version, swap);
            TypeTree read;
            const std::uint8_t* cursor = bytes.data();
            // Byte-swapped input goes through a separate reader function.
            const bool ok = swap ? ReadTypeTreeImplSwapped(read, read.Root(), cursor, bytes.data() + bytes.size(), version)
                                 : ReadTypeTreeImpl(read, read.Root(), cursor, bytes.data() + bytes.size(), version);
            ASSERT_TRUE(ok) << version;
            EXPECT_EQ(bytes.data() + bytes.size(), cursor);
            ASSERT_EQ(tree.GetNodeCount(), read.GetNodeCount());
            EXPECT_STREQ("int", TypeTreeIterator(&read, 2).Type());
            // Compares pointers, so the renamed type must point at the common literal itself, not
            // at a copy of its text.
            EXPECT_EQ(Plenx::CommonString::gLiteral_unsigned_int, TypeTreeIterator(&read, 3).Type());
            // Version 3 drops the meta flag, while versions 2, 9 and 11 keep it.
            EXPECT_EQ(version == 3 ? 0u : 0x4000u, TypeTreeIterator(&read, 4).GetNode().m_MetaFlag);
            EXPECT_STREQ("m_Name", TypeTreeIterator(&read, 6).Name());
        }
    }
}

TEST(TypeTree, OlderFormRefusesImplausibleTrees)
{
    // Builds a root with the given number of direct children, written in the older form.
    auto buildWide = [](int children) {
        TypeTree wide;
        for (int i = 0; i < children; ++i)
            wide.AddChild(wide.Root());
        std::vector<std::uint8_t> bytes;
        WriteTypeTreeOldForm(wide.Root(), bytes, 9);
        return bytes;
    };
    for (int children : {5000, 5001})
    {
        const std::vector<std::uint8_t> bytes = buildWide(children);
        // 5000 children are accepted, but 5001 must be refused and log the header error, which is
        // declared before the read.
        if (children > 5000)
            EXPECT_LOG(kLogTypeError, "Fatal error while reading file. Header is invalid!");
        TypeTree read;
        const std::uint8_t* cursor = bytes.data();
        EXPECT_EQ(children <= 5000, ReadTypeTreeImpl(read, read.Root(), cursor, bytes.data() + bytes.size(), 9));
    }

    TypeTree deep;
    TypeTreeIterator at = deep.Root();
    // A chain fifty levels deep must also be refused.
    for (int level = 1; level <= 50; ++level)
        at = deep.AddChild(at);
    std::vector<std::uint8_t> bytes;
    WriteTypeTreeOldForm(deep.Root(), bytes, 9);
    EXPECT_LOG(kLogTypeError, "Fatal error while reading file. Header is invalid!");
    TypeTree read;
    const std::uint8_t* cursor = bytes.data();
    EXPECT_FALSE(ReadTypeTreeImpl(read, read.Root(), cursor, bytes.data() + bytes.size(), 9));

    // Every truncation fails without reading past the end.
    std::vector<std::uint8_t> full;
    WriteTypeTreeOldForm(MakeColorTree().Root(), full, 9);
    // Each proper prefix of a valid tree must fail, from zero bytes up to one byte short of the
    // whole.
    for (std::size_t size = 0; size < full.size(); ++size)
    {
        std::vector<std::uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
        TypeTree partial;
        const std::uint8_t* c = part.data();
        EXPECT_FALSE(ReadTypeTreeImpl(partial, partial.Root(), c, part.data() + part.size(), 9)) << size;
    }
}
// The read records must agree with the iterators' level walks, and follow every change.
void ExpectReadNodesMatchIterators(const TypeTree& tree)
{
    // Index 0 in firstChild or nextSibling means none. This works because the root, index 0, is
    // never anyone's child or sibling.
    const TypeTreeReadNode* read = tree.GetReadNodes();
    for (std::uint32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeIterator it(&tree, i);
        const TypeTreeIterator child = it.Children();
        const TypeTreeIterator next = it.Next();
        EXPECT_EQ(child.IsNull() ? 0u : child.GetIndex(), read[i].firstChild) << i;
        EXPECT_EQ(next.IsNull() ? 0u : next.GetIndex(), read[i].nextSibling) << i;
        EXPECT_STREQ(it.Name(), read[i].name) << i;
        EXPECT_STREQ(it.Type(), read[i].type) << i;
        EXPECT_EQ(it.GetNode().m_ByteSize, read[i].byteSize) << i;
    }
}

TEST(TypeTree, ReadRecordsFollowTheTree)
{
    TypeTree tree = MakeColorTree();
    ExpectReadNodesMatchIterators(tree);

    // A deeper branch after a shallower one, a renamed node and a changed size.
    const TypeTreeIterator extra = tree.AddChild(tree.Root());
    tree.AssignNameString(extra, "m_Extra");
    const TypeTreeIterator inner = tree.AddChild(extra);
    tree.AddChild(inner);
    tree.AssignNameString(TypeTreeIterator(&tree, 2), "red");
    tree.GetNode(TypeTreeIterator(&tree, 3)).m_ByteSize = 8;
    // Each change must show up in the records with no separate rebuild call.
    ExpectReadNodesMatchIterators(tree);
    EXPECT_STREQ("red", tree.GetReadNodes()[2].name);

    // Copy construction, assignment, BlobRead and Reset each replace the nodes, so each one is
    // checked.
    TypeTree copy(tree);
    ExpectReadNodesMatchIterators(copy);
    copy = MakeColorTree();
    ExpectReadNodesMatchIterators(copy);
    const std::vector<std::uint8_t> blob = WriteTypeTreeBlob(tree);
    const std::uint8_t* cursor = blob.data();
    ASSERT_TRUE(copy.BlobRead(cursor, blob.data() + blob.size(), 17, false));
    ExpectReadNodesMatchIterators(copy);
    copy.Reset();
    ExpectReadNodesMatchIterators(copy);
}
} // namespace
