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

// What readers walking a tree per field need of a node, resolved once per tree: the name
// texts, the first child and the next sibling (0 for none: node 0 is the root and never
// a child or a sibling), the byte size and how the node is skipped.
struct TypeTreeReadNode
{
    enum : std::uint32_t
    {
        kArray = 1,
        // Variable size, or alignment somewhere inside: skipped by walking the children.
        kWalked = 2,
        // Variable size or alignment at or inside the node: array elements of this kind
        // are not addressed by multiplication.
        kVariableElement = 4,
        kAlignAfter = 8,
    };
    const char* name;
    const char* type;
    std::uint32_t firstChild;
    std::uint32_t nextSibling;
    std::int32_t byteSize;
    std::uint32_t flags;
};

// How the last search for a field name that started at a node ended, kept so that the
// next search from there for the same name finds its field without comparing names on
// the way. Readers check a memo before they trust it: kFound by comparing the name with
// the found node's, kRenamed by comparing the name and the parent's requested type with
// the rename table's key and the table's generation with the one recorded.
struct TypeTreeLookupMemo
{
    enum : std::uint8_t
    {
        kNone = 0,
        // Found under its own name, from this node on.
        kFound,
        // Not found from this node on; found from the first sibling under an old name.
        kRenamed,
    };
    // The siblings skipped on the way, from this node to the match (kFound) or to the last
    // sibling (kRenamed), and from the first sibling to the match (kRenamed), when all are
    // of fixed size: their bytes and the position's remainder modulo 4 they were counted
    // from (kNotFixed when some sibling is walked).
    static constexpr std::uint8_t kNotFixed = 0xFF;
    std::uint8_t kind;
    std::uint8_t fromAlign;
    std::uint8_t firstAlign;
    // kFound: the node's own name and the match's are different texts.
    bool startDiffers;
    std::uint32_t match;
    std::uint32_t renameGeneration;
    std::int64_t fromBytes;
    std::int64_t firstBytes;
    const char* renamedName;
    const char* renamedType;
};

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
    // A node to change; change it before the tree is next read.
    TypeTreeNode& GetNode(const TypeTreeIterator& it)
    {
        m_ReadNodesCurrent = false;
        return m_Nodes[it.GetIndex()];
    }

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

    // One record per node, made on the first call after the tree last changed and kept
    // until it changes again. Like the tree, one thread at a time.
    const TypeTreeReadNode* GetReadNodes() const
    {
        if (!m_ReadNodesCurrent)
            BuildReadNodes();
        return m_ReadNodes.data();
    }
    // One memo per node, cleared whenever the read records are made again.
    TypeTreeLookupMemo* GetLookupMemos() const
    {
        if (!m_ReadNodesCurrent)
            BuildReadNodes();
        return m_LookupMemos.data();
    }

private:
    void BuildReadNodes() const;

    dynamic_array<TypeTreeNode> m_Nodes;
    dynamic_array<char> m_StringBuffer;
    dynamic_array<std::uint32_t> m_ByteOffsets;
    mutable dynamic_array<TypeTreeReadNode> m_ReadNodes;
    mutable dynamic_array<TypeTreeLookupMemo> m_LookupMemos;
    mutable bool m_ReadNodesCurrent = false;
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

// Equality of two zero-terminated texts, neither null. Field names are short and mostly
// differ early: compared in place, without a call.
inline bool TypeTreeTextsEqual(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        if (*a != *b)
            return false;
        if (*a == '\0')
            return true;
    }
}

// Two names of trees are equal when both lie in the common buffer and are the same
// pointer, or when their texts are equal.
inline bool TypeTreeNamesEqual(const char* a, const char* b)
{
    if (a == b)
        return true;
    if (Plenx::CommonString::IsInBuffer(a) && Plenx::CommonString::IsInBuffer(b))
        return false;
    return TypeTreeTextsEqual(a, b);
}

// The iterator's walks are inline: readers call them once or more per field.
inline const TypeTreeNode& TypeTreeIterator::GetNode() const
{
    return m_Tree->GetNodes()[m_Index];
}

inline const char* TypeTreeIterator::Name() const
{
    return m_Tree->GetString(GetNode().m_NameStrOffset);
}

inline const char* TypeTreeIterator::Type() const
{
    return m_Tree->GetString(GetNode().m_TypeStrOffset);
}

inline TypeTreeIterator TypeTreeIterator::Children() const
{
    const dynamic_array<TypeTreeNode>& nodes = m_Tree->GetNodes();
    const std::uint32_t next = m_Index + 1;
    if (next >= nodes.size() || nodes[next].m_Level != nodes[m_Index].m_Level + 1)
        return TypeTreeIterator();
    return TypeTreeIterator(m_Tree, next);
}

inline TypeTreeIterator TypeTreeIterator::Next() const
{
    const dynamic_array<TypeTreeNode>& nodes = m_Tree->GetNodes();
    const std::uint8_t level = nodes[m_Index].m_Level;
    const std::uint32_t count = static_cast<std::uint32_t>(nodes.size());
    for (std::uint32_t i = m_Index + 1; i < count; ++i)
    {
        if (nodes[i].m_Level <= level)
            return nodes[i].m_Level == level ? TypeTreeIterator(m_Tree, i) : TypeTreeIterator();
    }
    return TypeTreeIterator();
}
