#pragma once
// A type tree describes the serialized layout of one class: one node per transferred
// field, in the order the class's Transfer visits them (depth-first pre-order), with each
// field's type name, field name, byte size, version, array flag and meta flags. Trees are
// flat arrays: children, siblings and parents are found by scanning levels, so a stored
// tree is taken over with two block copies.
//
// Names are offsets: with the top bit set into the common-string buffer that every tree
// shares, otherwise into the tree's own string buffer, which holds only the names that are
// not common. A tree has no lock; one thread at a time builds or reads it.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/utilities/CommonString.h"

#include <cstdint>
#include <cstring>

// 24 bytes; the stored blob form uses exactly this layout.
struct TypeTreeNode
{
    std::uint16_t m_Version = 1;
    std::uint8_t m_Level = 0;
    std::uint8_t m_IsArray = 0;
    std::uint32_t m_TypeStrOffset = 0;
    std::uint32_t m_NameStrOffset = 0;
    std::int32_t m_ByteSize = -1;
    std::int32_t m_Index = -1;
    std::uint32_t m_MetaFlag = 0;
};
static_assert(sizeof(TypeTreeNode) == 24, "the node record is a stored format");

class TypeTree;

// A node of a tree: (tree, node index). Without a tree it is the end iterator.
class TypeTreeIterator
{
public:
    TypeTreeIterator() : m_Tree(nullptr), m_Index(0) {}
    TypeTreeIterator(const TypeTree* tree, std::uint32_t index) : m_Tree(tree), m_Index(index) {}

    bool IsNull() const { return m_Tree == nullptr; }
    const TypeTree* GetTree() const { return m_Tree; }
    std::uint32_t GetIndex() const { return m_Index; }
    const TypeTreeNode& GetNode() const;
    const char* Name() const;
    const char* Type() const;
    // The first child, or the end iterator when the next node is not one level deeper.
    TypeTreeIterator Children() const;
    // The next sibling, or the end iterator.
    TypeTreeIterator Next() const;
    // The nearest earlier node one level up; the end iterator for the root.
    TypeTreeIterator Father() const;
    // The last of this node's following siblings (the node itself when it has none).
    TypeTreeIterator Last() const;
    // The byte offset recorded for the node inside the native object, -1 when none.
    std::uint32_t ByteOffset() const;

    bool operator==(const TypeTreeIterator& o) const { return m_Tree == o.m_Tree && m_Index == o.m_Index; }
    bool operator!=(const TypeTreeIterator& o) const { return !(*this == o); }

private:
    const TypeTree* m_Tree;
    std::uint32_t m_Index;
};

class TypeTree
{
public:
    // One default root; no strings and no byte offsets.
    explicit TypeTree(MemLabelId label = kMemTypeTree);
    TypeTree(const TypeTree& other);
    TypeTree(TypeTree&& other) noexcept;
    TypeTree& operator=(const TypeTree& other);
    TypeTree& operator=(TypeTree&& other) noexcept;

    // Back to one default root with no strings and no byte offsets.
    void Reset();

    TypeTreeIterator Root() const { return TypeTreeIterator(this, 0); }
    // A new node after all existing ones, one level below the parent, with the defaults.
    // Children must be added in pre-order.
    TypeTreeIterator AddChild(const TypeTreeIterator& parent);
    TypeTreeNode& GetNode(const TypeTreeIterator& it) { return m_Nodes[it.GetIndex()]; }

    void AssignTypeString(const TypeTreeIterator& it, const char* text);
    void AssignNameString(const TypeTreeIterator& it, const char* text);
    // The offset of the text: its place in the common buffer with the top bit set, else an
    // equal string of the buffer (searched from the start), else the text appended.
    static void CreateString(std::uint32_t& offset, dynamic_array<char>& buffer, const char* text);
    // Grows the byte offsets to the node (new cells -1) and stores the offset.
    void AssignByteOffset(const TypeTreeIterator& it, std::uint32_t offset);

    // The text an offset of this tree names; the empty text for an offset that names none
    // (the names of a new node before they are assigned).
    const char* GetString(std::uint32_t offset) const
    {
        if (offset & Plenx::CommonString::kCommonStringOffsetBit)
            return Plenx::CommonString::BufferBegin + (offset & ~Plenx::CommonString::kCommonStringOffsetBit);
        return offset < m_StringBuffer.size() ? m_StringBuffer.data() + offset : Plenx::CommonString::gLiteralEmpty;
    }

    // Reads the stored blob form at the cursor (advanced past it): node count, string
    // buffer size, the nodes, the strings. A blob that does not lie wholly before end, or
    // whose nodes or names do not hold together, is refused (false) and nothing is taken.
    // The byte offsets are left as they are.
    [[nodiscard]] bool BlobRead(const std::uint8_t*& cursor, const std::uint8_t* end, int version, bool swap);

    std::uint32_t GetNodeCount() const { return static_cast<std::uint32_t>(m_Nodes.size()); }
    const dynamic_array<TypeTreeNode>& GetNodes() const { return m_Nodes; }
    const dynamic_array<char>& GetStringBuffer() const { return m_StringBuffer; }
    const dynamic_array<std::uint32_t>& GetByteOffsets() const { return m_ByteOffsets; }
    MemLabelId GetMemoryLabel() const { return m_Nodes.get_memory_label(); }

private:
    dynamic_array<TypeTreeNode> m_Nodes;
    dynamic_array<char> m_StringBuffer;
    dynamic_array<std::uint32_t> m_ByteOffsets;
};

// Whether data stored under tree a can be read with the streamed reader of the layout b:
// node by node equal byte sizes, versions, names, types and kAlignAfterMeta, and child
// lists of the same length.
bool IsStreamedBinaryCompatible(const TypeTree& a, const TypeTree& b);
bool IsStreamedBinaryCompatible(const TypeTreeIterator& a, const TypeTreeIterator& b);

// The child reached by a '.'-separated path of field names below the iterator ("m_Color.r"),
// or the end iterator. Arrays get no special treatment.
TypeTreeIterator FindAttributeInTypeTreeNoArrays(const TypeTreeIterator& it, const char* path);

// Reads the older recursive form into the node of the iterator and its children; false
// when the data is truncated or the tree is implausible (more than 5000 children at a node
// or a level of 50 or deeper, logged as "Fatal error while reading file. Header is
// invalid!"). One variant per byte order.
[[nodiscard]] bool ReadTypeTreeImpl(TypeTree& tree, const TypeTreeIterator& it, const std::uint8_t*& cursor,
                                    const std::uint8_t* end, int version);
[[nodiscard]] bool ReadTypeTreeImplSwapped(TypeTree& tree, const TypeTreeIterator& it, const std::uint8_t*& cursor,
                                           const std::uint8_t* end, int version);

// Two names of trees are equal when both lie in the common buffer and are the same
// pointer, or when their texts are equal.
inline bool TypeTreeNamesEqual(const char* a, const char* b)
{
    if (a == b)
        return true;
    if (Plenx::CommonString::IsInBuffer(a) && Plenx::CommonString::IsInBuffer(b))
        return false;
    return a[0] == b[0] && std::strcmp(a, b) == 0;
}
