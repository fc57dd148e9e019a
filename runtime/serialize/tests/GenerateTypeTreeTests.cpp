/*
 * Builds type trees from Transfer templates and checks what each node records: level, type, name,
 * byte size, meta flags, array mark, the root's version, field indices and the byte offsets of
 * native and managed fields. Describe flattens a tree into one string per node, so a whole tree
 * can be compared in one expectation. The offset test drives GenerateTypeTreeTransfer by hand,
 * because it must give the generator an object range and a scripting object before the transfer.
 */
#include "runtime/serialize/GenerateTypeTreeTransfer.h"

#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/serialize/tests/TypeTreeWriters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace serializetest;

namespace
{
// Holds one fixed-size field and two variable-sized containers. weight carries kIndexExemptMeta,
// so under kExemptFieldsFromIndex it is left out of the index count.
struct Versioned
{
    float weight = 0;
    core::string label;
    std::vector<float> values;
    static const char* GetTypeString() { return "Versioned"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        transfer.Transfer(weight, "weight", kIndexExemptMeta);
        transfer.Transfer(label, "label");
        transfer.Transfer(values, "values");
    }
};

// (level, type, name, byte size, meta) of every node in pre-order.
std::vector<std::string> Describe(const TypeTree& tree)
{
    std::vector<std::string> out;
    // Node indices run in pre-order, so each parent's string comes before its children's, and
    // m_Level gives the depth.
    for (std::uint32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeIterator it(&tree, i);
        const TypeTreeNode& n = it.GetNode();
        char line[256];
        std::snprintf(line, sizeof(line), "%d %s %s %d %x%s", n.m_Level, it.Type(), it.Name(), n.m_ByteSize,
                      n.m_MetaFlag, n.m_IsArray ? " array" : "");
        out.push_back(line);
    }
    return out;
}

TEST(GenerateTypeTree, SizesAddUpAndAlignmentMarksTheLastField)
{
    BoolIntAligned value;
    const TypeTree tree = GenerateTree(value);
    // The root's byte size of 5 is the bool's 1 plus the int's 4.
    EXPECT_EQ((std::vector<std::string>{"0 BoolIntAligned Base 5 8000", "1 bool flag 1 0", "1 int value 4 4000"}),
              Describe(tree));
    EXPECT_EQ(1, tree.Root().GetNode().m_Version);
}

TEST(GenerateTypeTree, ContainersVersionsAndIndices)
{
    Versioned value;
    const TypeTree tree = GenerateTree(value, kExemptFieldsFromIndex);
    // Nodes whose size depends on the data (the string, the vector and their Array nodes) report
    // -1. Each container expands to an Array node with a size child and a data child.
    EXPECT_EQ((std::vector<std::string>{
                  "0 Versioned Base -1 8000",
                  "1 float weight 4 1000",
                  "1 string label -1 8000",
                  "2 Array Array -1 4001 array",
                  "3 int size 4 1",
                  "3 char data 1 1",
                  "1 vector values -1 8000",
                  "2 Array Array -1 4000 array",
                  "3 int size 4 0",
                  "3 float data 4 0",
              }),
              Describe(tree));
    EXPECT_EQ(3, tree.Root().GetNode().m_Version);
    // The exempt field takes no index and the count goes on without a gap.
    std::vector<int> indices;
    for (const TypeTreeNode& n : tree.GetNodes())
        indices.push_back(n.m_Index);
    // There are ten nodes. weight, second in pre-order, gets -1 and label resumes at 1, so the
    // last node gets 8.
    EXPECT_EQ((std::vector<int>{0, -1, 1, 2, 3, 4, 5, 6, 7, 8}), indices);

    // Without kExemptFieldsFromIndex the meta flag has no effect on indices, and weight keeps
    // index 1.
    const TypeTree counted = GenerateTree(value);
    EXPECT_EQ(1, counted.GetNodes()[1].m_Index);
}

struct Managed
{
    int a = 0;
    float b = 0;
};
struct WithManaged
{
    int first = 0;
    float second = 0;
    Managed* script = nullptr;
    int outside = 0;
    static const char* GetTypeString() { return "WithManaged"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
        transfer.Transfer(script->a, "a");
        transfer.Transfer(script->b, "b");
        transfer.Transfer(outside, "outside");
    }
};

TEST(GenerateTypeTree, ByteOffsetsOfNativeAndManagedFields)
{
    static Managed managed;
    static WithManaged object;
    object.script = &managed;
    // The native range covers only the first two fields.
    TypeTree tree;
    // The object pointer and the size 8 give the native range. SetScriptingObject bounds the
    // managed object by sizeof(managed), so a and b fall inside it.
    GenerateTypeTreeTransfer generator(tree, kNoTransferInstructionFlags, &object, 8);
    generator.SetScriptingObject(&managed, sizeof(managed));
    generator.Transfer(object, "Base");
    const dynamic_array<std::uint32_t>& offsets = tree.GetByteOffsets();
    ASSERT_EQ(5u, offsets.size());
    EXPECT_EQ(0u, offsets[0]);
    EXPECT_EQ(0u, offsets[1]);
    EXPECT_EQ(4u, offsets[2]);
    // A managed field is recorded as its offset within the scripting object with the top bit set:
    // a at 0 becomes 0x80000000 and b at 4 becomes 0x80000004. Entry 0 belongs to the root.
    EXPECT_EQ(0x80000000u, offsets[3]);
    EXPECT_EQ(0x80000004u, offsets[4]);
    // outside lies in neither range. The array stops at five entries, and the iterator reports all
    // ones for this sixth node.
    EXPECT_EQ(0xFFFFFFFFu, TypeTreeIterator(&tree, 5).ByteOffset());
}
} // namespace
