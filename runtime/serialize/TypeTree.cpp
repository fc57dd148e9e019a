/*
 * Implements the flat type tree. Nodes are kept in pre-order, each with a depth level. Type and
 * field names are offsets either into the shared common-string buffer, marked by
 * kCommonStringOffsetBit, or into the tree's own string buffer. An optional array holds a byte
 * offset per node. Trees are filled node by node through AddChild and the Assign calls, from the
 * flat blob by BlobRead, or by the older recursive reader. Every change to nodes or strings marks
 * the derived read-node cache stale, and BuildReadNodes rebuilds it with resolved names, child and
 * sibling links and read flags.
 */
#include "runtime/serialize/TypeTree.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/SerializationFlags.h"
#include "runtime/serialize/SwapEndianBytes.h"
#include "runtime/utilities/CommonStringTable.h"

#include <cstring>

namespace
{
using Plenx::CommonString::kCommonStringOffsetBit;

// A common text: through the table when it exists, else by scanning the buffer (the table
// is built at start-up; tools and tests may run without it).
const char* FindCommonText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    // When the table exists its answer is final, even when that answer is null.
    if (const CommonStringTable* table = GetCommonStringTable())
        return table->FindCommonString(text);
    // A pointer that already lies inside the common buffer is returned as it is, without comparing
    // text.
    if (Plenx::CommonString::IsInBuffer(text))
        return text;
    // The buffer is a run of zero-terminated strings, so each step skips one string and its
    // terminator.
    for (const char* s = Plenx::CommonString::BufferBegin; s < Plenx::CommonString::BufferEnd; s += std::strlen(s) + 1)
    {
        if (std::strcmp(s, text) == 0)
            return s;
    }
    return nullptr;
}
} // namespace

// ---- TypeTreeIterator ---------------------------------------------------------------

TypeTreeIterator TypeTreeIterator::Father() const
{
    const dynamic_array<TypeTreeNode>& nodes = m_Tree->GetNodes();
    const std::uint8_t level = nodes[m_Index].m_Level;
    // Level 0 is the root, which has no father.
    if (level == 0)
        return TypeTreeIterator();
    // Walks backwards from the node just before this one. In pre-order, the nearest earlier node
    // one level up is the parent. For example, with levels 0,1,2,2, node 3 passes node 2 (level 2)
    // and stops at node 1.
    for (std::uint32_t i = m_Index; i-- > 0;)
    {
        if (nodes[i].m_Level == level - 1)
            return TypeTreeIterator(m_Tree, i);
    }
    // Reached only when no earlier node sits one level up.
    return TypeTreeIterator();
}

TypeTreeIterator TypeTreeIterator::Last() const
{
    TypeTreeIterator last = *this;
    // Follows Next until it yields a null iterator. A node with no successor returns itself.
    for (TypeTreeIterator next = Next(); !next.IsNull(); next = next.Next())
        last = next;
    return last;
}

std::uint32_t TypeTreeIterator::ByteOffset() const
{
    const dynamic_array<std::uint32_t>& offsets = m_Tree->GetByteOffsets();
    // Offsets exist only up to the highest index ever assigned. Later nodes, like the gaps filled
    // in by AssignByteOffset, read as 0xFFFFFFFF.
    return m_Index < offsets.size() ? offsets[m_Index] : 0xFFFFFFFFu;
}

// ---- TypeTree -----------------------------------------------------------------------

TypeTree::TypeTree(MemLabelId label)
    : m_Nodes(label), m_StringBuffer(label), m_ByteOffsets(label), m_ReadNodes(label), m_LookupMemos(label)
{
    // A new tree holds one default node, so index 0 is valid from the start.
    m_Nodes.push_back(TypeTreeNode());
}

// Copies nodes, strings and offsets but not the read-node cache or the lookup memos. Those start
// empty under the source's memory label.
TypeTree::TypeTree(const TypeTree& other)
    : m_Nodes(other.m_Nodes), m_StringBuffer(other.m_StringBuffer), m_ByteOffsets(other.m_ByteOffsets),
      m_ReadNodes(other.GetMemoryLabel()), m_LookupMemos(other.GetMemoryLabel())
{
}

TypeTree::TypeTree(TypeTree&& other) noexcept
    : m_Nodes(std::move(other.m_Nodes)), m_StringBuffer(std::move(other.m_StringBuffer)),
      m_ByteOffsets(std::move(other.m_ByteOffsets)), m_ReadNodes(m_Nodes.get_memory_label()),
      m_LookupMemos(m_Nodes.get_memory_label())
{
    // The source no longer has its nodes, so its cached read nodes no longer match them and are
    // marked stale.
    other.m_ReadNodesCurrent = false;
}

TypeTree& TypeTree::operator=(const TypeTree& other)
{
    if (this != &other)
    {
        // Assigns element by element into this tree's existing arrays. The cache is then marked
        // stale instead of being copied.
        m_Nodes.assign(other.m_Nodes.begin(), other.m_Nodes.end());
        m_StringBuffer.assign(other.m_StringBuffer.begin(), other.m_StringBuffer.end());
        m_ByteOffsets.assign(other.m_ByteOffsets.begin(), other.m_ByteOffsets.end());
        m_ReadNodesCurrent = false;
    }
    return *this;
}

TypeTree& TypeTree::operator=(TypeTree&& other) noexcept
{
    m_Nodes = std::move(other.m_Nodes);
    m_StringBuffer = std::move(other.m_StringBuffer);
    m_ByteOffsets = std::move(other.m_ByteOffsets);
    m_ReadNodesCurrent = false;
    other.m_ReadNodesCurrent = false;
    return *this;
}

void TypeTree::Reset()
{
    // Empties every array, then restores the single root node the constructor makes, so index 0
    // stays valid.
    m_Nodes.resize_uninitialized(0);
    m_Nodes.push_back(TypeTreeNode());
    m_StringBuffer.resize_uninitialized(0);
    m_ByteOffsets.resize_uninitialized(0);
    m_ReadNodesCurrent = false;
}

TypeTreeIterator TypeTree::AddChild(const TypeTreeIterator& parent)
{
    TypeTreeNode node;
    // The child is appended at the end, one level below its parent. This keeps pre-order only when
    // each subtree is completed before its next sibling is added, as ReadNode does.
    node.m_Level = static_cast<std::uint8_t>(m_Nodes[parent.GetIndex()].m_Level + 1);
    m_Nodes.push_back(node);
    m_ReadNodesCurrent = false;
    return TypeTreeIterator(this, static_cast<std::uint32_t>(m_Nodes.size() - 1));
}

void TypeTree::CreateString(std::uint32_t& offset, dynamic_array<char>& buffer, const char* text)
{
    // Common strings are not copied. The offset is their position in the shared buffer with the
    // flag bit set.
    if (const char* common = FindCommonText(text))
    {
        offset = static_cast<std::uint32_t>(common - Plenx::CommonString::BufferBegin) | kCommonStringOffsetBit;
        return;
    }
    // A null text is not found among the common strings and is stored as the empty string in the
    // tree's own buffer.
    if (text == nullptr)
        text = "";
    const std::size_t length = std::strlen(text);
    // Reuses an identical string already in the buffer, so repeated names share one offset. The
    // scan is linear in the buffer size.
    for (std::size_t at = 0; at < buffer.size(); at += std::strlen(buffer.data() + at) + 1)
    {
        if (std::strcmp(buffer.data() + at, text) == 0)
        {
            offset = static_cast<std::uint32_t>(at);
            return;
        }
    }
    const std::size_t at = buffer.size();
    const std::size_t needed = at + length + 1;
    // Capacity at least doubles, so many appends cost amortised linear time. For example, a
    // capacity of 64 with 70 bytes needed grows to 128.
    if (needed > buffer.capacity())
        buffer.reserve(std::max(needed, buffer.capacity() * 2));
    buffer.resize_uninitialized(needed);
    // The terminator is copied too, which keeps the buffer a run of zero-terminated strings for
    // the scan above.
    std::memcpy(buffer.data() + at, text, length + 1);
    offset = static_cast<std::uint32_t>(at);
}

void TypeTree::AssignTypeString(const TypeTreeIterator& it, const char* text)
{
    CreateString(m_Nodes[it.GetIndex()].m_TypeStrOffset, m_StringBuffer, text);
    // The cached read node holds the resolved name pointer, so it has to be rebuilt.
    m_ReadNodesCurrent = false;
}

void TypeTree::AssignNameString(const TypeTreeIterator& it, const char* text)
{
    CreateString(m_Nodes[it.GetIndex()].m_NameStrOffset, m_StringBuffer, text);
    m_ReadNodesCurrent = false;
}

void TypeTree::AssignByteOffset(const TypeTreeIterator& it, std::uint32_t offset)
{
    const std::size_t index = it.GetIndex();
    // Grows the array on demand and fills the new slots with 0xFFFFFFFF. The cache stays current
    // because read nodes carry no offsets.
    if (m_ByteOffsets.size() <= index)
        m_ByteOffsets.resize_initialized(index + 1, 0xFFFFFFFFu);
    m_ByteOffsets[index] = offset;
}

namespace
{
// A name offset is usable when it starts inside its buffer (both end with a zero byte).
bool IsValidNameOffset(std::uint32_t offset, const char* strings, std::uint32_t stringSize)
{
    // A common offset only has to fall inside the shared buffer.
    if (offset & kCommonStringOffsetBit)
        return (offset & ~kCommonStringOffsetBit) < Plenx::CommonString::kBufferSize;
    // A tree offset must lie below stringSize, and the buffer's last byte must be zero, so any
    // string starting at that offset ends inside the buffer. An empty buffer (stringSize 0)
    // accepts no tree offset and is never indexed.
    return offset < stringSize && strings[stringSize - 1] == '\0';
}
} // namespace

bool TypeTree::BlobRead(const std::uint8_t*& cursor, const std::uint8_t* end, int version, bool swap)
{
    (void)version;
    // Needs the 8-byte header: the node count, then the string size, both 32-bit values in the
    // data's byte order.
    if (cursor > end || end - cursor < 8)
        return false;
    std::uint32_t nodeCount;
    std::uint32_t stringSize;
    std::memcpy(&nodeCount, cursor, 4);
    std::memcpy(&stringSize, cursor + 4, 4);
    SwapEndianBytesIf(nodeCount, swap);
    SwapEndianBytesIf(stringSize, swap);
    // Computed in 64 bits so that a huge node count cannot wrap around. For example, 3 nodes and
    // 40 string bytes need 8 + 3 * sizeof(TypeTreeNode) + 40 bytes.
    const std::uint64_t total = 8 + std::uint64_t(nodeCount) * sizeof(TypeTreeNode) + stringSize;
    // A tree needs at least its root, and the whole blob must fit before end.
    if (nodeCount == 0 || total > static_cast<std::uint64_t>(end - cursor))
        return false;

    const std::uint8_t* nodeBytes = cursor + 8;
    const char* strings = reinterpret_cast<const char*>(nodeBytes + std::uint64_t(nodeCount) * sizeof(TypeTreeNode));
    // Decoded into a temporary array, so a failed check leaves this tree as it was.
    dynamic_array<TypeTreeNode> nodes(GetMemoryLabel());
    nodes.resize_uninitialized(nodeCount);
    // Node records are stored in their in-memory layout, so one copy brings them all in. Only the
    // multibyte fields need swapping afterwards.
    std::memcpy(nodes.data(), nodeBytes, std::size_t(nodeCount) * sizeof(TypeTreeNode));
    for (std::uint32_t i = 0; i < nodeCount; ++i)
    {
        TypeTreeNode& node = nodes[i];
        if (swap)
        {
            SwapEndianBytes(node.m_Version);
            SwapEndianBytes(node.m_TypeStrOffset);
            SwapEndianBytes(node.m_NameStrOffset);
            SwapEndianBytes(node.m_ByteSize);
            SwapEndianBytes(node.m_Index);
            SwapEndianBytes(node.m_MetaFlag);
        }
        // Levels must describe a pre-order tree below one root; names must lie in their
        // buffers; sizes are known or variable.
        const bool levelFits = i == 0 ? node.m_Level == 0 : node.m_Level >= 1 && node.m_Level <= nodes[i - 1].m_Level + 1;
        // A byte size of -1 marks a variable size; anything below -1 is refused.
        if (!levelFits || node.m_ByteSize < -1 || !IsValidNameOffset(node.m_TypeStrOffset, strings, stringSize) ||
            !IsValidNameOffset(node.m_NameStrOffset, strings, stringSize))
            return false;
    }
    // The nodes and strings are installed only after every node passes.
    m_Nodes.swap(nodes);
    m_StringBuffer.resize_uninitialized(stringSize);
    if (stringSize != 0)
        std::memcpy(m_StringBuffer.data(), strings, stringSize);
    m_ReadNodesCurrent = false;
    // The cursor moves past the blob only on success.
    cursor += total;
    return true;
}

void TypeTree::BuildReadNodes() const
{
    constexpr std::uint32_t kAlignBits = kAlignAfterMeta | kChildAlignsMeta;
    const std::uint32_t count = GetNodeCount();
    // The cache arrays are sized to the node count, and the memos start zeroed.
    m_ReadNodes.resize_uninitialized(count);
    m_LookupMemos.resize_uninitialized(count);
    if (count != 0)
        std::memset(m_LookupMemos.data(), 0, count * sizeof(TypeTreeLookupMemo));
    // Nodes whose next sibling is not known yet, by rising level: a node closes every
    // pending node of its level or deeper, and is the next sibling of the one of its level.
    dynamic_array<std::uint32_t> pending(kMemTempAlloc);
    pending.reserve(64);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const TypeTreeNode& node = m_Nodes[i];
        TypeTreeReadNode& read = m_ReadNodes[i];
        read.name = GetString(node.m_NameStrOffset);
        read.type = GetString(node.m_TypeStrOffset);
        // In pre-order, a first child can only be the very next node one level deeper. The value 0
        // means none, since the root is never a child.
        read.firstChild = i + 1 < count && m_Nodes[i + 1].m_Level == node.m_Level + 1 ? i + 1 : 0;
        read.nextSibling = 0;
        read.byteSize = node.m_ByteSize;
        std::uint32_t flags = 0;
        if (node.m_IsArray)
            flags |= TypeTreeReadNode::kArray;
        // A variable-size node (-1) gets both kWalked and kVariableElement, whatever its meta
        // flags are.
        if (node.m_ByteSize == -1 || (node.m_MetaFlag & kChildAlignsMeta) != 0)
            flags |= TypeTreeReadNode::kWalked;
        if (node.m_ByteSize == -1 || (node.m_MetaFlag & kAlignBits) != 0)
            flags |= TypeTreeReadNode::kVariableElement;
        if (node.m_MetaFlag & kAlignAfterMeta)
            flags |= TypeTreeReadNode::kAlignAfter;
        read.flags = flags;
        // Example with levels 0,1,2,1: at node 3 the stack holds 0,1,2. Node 2 is popped without a
        // link, node 1 is popped and gets nextSibling 3, and node 0 stays. The last node of each
        // sibling run keeps nextSibling 0.
        while (!pending.empty() && m_Nodes[pending.back()].m_Level >= node.m_Level)
        {
            if (m_Nodes[pending.back()].m_Level == node.m_Level)
                m_ReadNodes[pending.back()].nextSibling = i;
            pending.pop_back();
        }
        pending.push_back(i);
    }
    // Set only after every entry is filled; each mutator above clears it.
    m_ReadNodesCurrent = true;
}

// ---- Older recursive form -----------------------------------------------------------

namespace
{
// These caps bound memory and recursion depth on a corrupt header: one limits the children per
// node, the other the nesting depth.
constexpr std::uint32_t kMaxChildren = 5000;
constexpr int kMaxLevel = 50;

template <bool kSwap>
bool ReadValue(const std::uint8_t*& cursor, const std::uint8_t* end, std::uint32_t& value)
{
    // Fails without moving the cursor when fewer than 4 bytes remain.
    if (end - cursor < 4)
        return false;
    std::memcpy(&value, cursor, 4);
    SwapEndianBytesIf(value, kSwap);
    cursor += 4;
    return true;
}

// A zero-terminated text that ends before end.
bool ReadText(const std::uint8_t*& cursor, const std::uint8_t* end, const char*& text)
{
    if (cursor == nullptr || cursor >= end)
        return false;
    // The search is bounded by end, so a string with no terminator before end fails instead of
    // reading past the data.
    const void* zero = std::memchr(cursor, 0, static_cast<std::size_t>(end - cursor));
    if (zero == nullptr)
        return false;
    text = reinterpret_cast<const char*>(cursor);
    // The cursor moves past the terminator. The text points into the caller's data, which the
    // Assign calls copy or map to a common string.
    cursor = static_cast<const std::uint8_t*>(zero) + 1;
    return true;
}

template <bool kSwap>
bool ReadNode(TypeTree& tree, const TypeTreeIterator& it, const std::uint8_t*& cursor, const std::uint8_t* end,
              int version, int level)
{
    // The level starts at the node's own level, so the cap counts absolute depth, not depth below
    // the starting node.
    if (level >= kMaxLevel)
    {
        ErrorString("Fatal error while reading file. Header is invalid!");
        return false;
    }
    const char* type = nullptr;
    const char* name = nullptr;
    // Record order: type, name, byte size, an extra value only in version 2, index unless version
    // 3, isArray, node version, meta flags unless version 3, child count, then the children.
    if (cursor > end || !ReadText(cursor, end, type) || !ReadText(cursor, end, name))
        return false;
    tree.AssignTypeString(it, type);
    tree.AssignNameString(it, name);
    TypeTreeNode& node = tree.GetNode(it);
    using namespace Plenx::CommonString;
    // Maps the SInt32 and UInt32 spellings to the int and unsigned int common strings, so trees
    // using either spelling compare equal by offset.
    if (node.m_TypeStrOffset == (kOffset_SInt32 | kCommonStringOffsetBit))
        node.m_TypeStrOffset = kOffset_int | kCommonStringOffsetBit;
    else if (node.m_TypeStrOffset == (kOffset_UInt32 | kCommonStringOffsetBit))
        node.m_TypeStrOffset = kOffset_unsigned_int | kCommonStringOffsetBit;

    std::uint32_t value;
    if (!ReadValue<kSwap>(cursor, end, value))
        return false;
    const std::int32_t byteSize = static_cast<std::int32_t>(value);
    // Version 2 stores one more value here, which is read and discarded.
    if (version == 2 && !ReadValue<kSwap>(cursor, end, value))
        return false;
    // Version 3 records carry no index, so their nodes keep -1.
    std::int32_t index = -1;
    if (version != 3)
    {
        if (!ReadValue<kSwap>(cursor, end, value))
            return false;
        index = static_cast<std::int32_t>(value);
    }
    std::uint32_t isArray;
    std::uint32_t nodeVersion;
    if (!ReadValue<kSwap>(cursor, end, isArray) || !ReadValue<kSwap>(cursor, end, nodeVersion))
        return false;
    std::uint32_t metaFlags = 0;
    if (version != 3 && !ReadValue<kSwap>(cursor, end, metaFlags))
        return false;
    std::uint32_t childCount;
    if (!ReadValue<kSwap>(cursor, end, childCount))
        return false;
    // Checked after all the fields are read, so the cursor has already moved when this check
    // fails.
    if (byteSize < -1)
        return false;

    // The node may move while children are added: write it first.
    TypeTreeNode& stored = tree.GetNode(it);
    stored.m_ByteSize = byteSize;
    stored.m_Index = index;
    stored.m_IsArray = static_cast<std::uint8_t>(isArray);
    stored.m_Version = static_cast<std::uint16_t>(nodeVersion);
    stored.m_MetaFlag = metaFlags;
    // The node's fields are already stored when this limit refuses it.
    if (childCount > kMaxChildren)
    {
        ErrorString("Fatal error while reading file. Header is invalid!");
        return false;
    }
    // When a child fails, the nodes added before it stay in the tree.
    for (std::uint32_t i = 0; i < childCount; ++i)
    {
        const TypeTreeIterator child = tree.AddChild(it);
        if (!ReadNode<kSwap>(tree, child, cursor, end, version, level + 1))
            return false;
    }
    return true;
}
} // namespace

bool ReadTypeTreeImpl(TypeTree& tree, const TypeTreeIterator& it, const std::uint8_t*& cursor,
                      const std::uint8_t* end, int version)
{
    // The swap choice is a template argument, so the per-value swap check is decided when the code
    // is compiled.
    return ReadNode<false>(tree, it, cursor, end, version, it.GetNode().m_Level);
}

bool ReadTypeTreeImplSwapped(TypeTree& tree, const TypeTreeIterator& it, const std::uint8_t*& cursor,
                             const std::uint8_t* end, int version)
{
    return ReadNode<true>(tree, it, cursor, end, version, it.GetNode().m_Level);
}

// ---- Queries ------------------------------------------------------------------------

namespace
{
bool NameOffsetsEqual(const TypeTree& treeA, std::uint32_t a, const TypeTree& treeB, std::uint32_t b)
{
    // Two common offsets are compared as numbers. Any pair involving a tree's own buffer compares
    // text, because those offsets are local to each tree.
    if ((a & kCommonStringOffsetBit) && (b & kCommonStringOffsetBit))
        return a == b;
    return std::strcmp(treeA.GetString(a), treeB.GetString(b)) == 0;
}
} // namespace

bool IsStreamedBinaryCompatible(const TypeTreeIterator& a, const TypeTreeIterator& b)
{
    const TypeTreeNode& na = a.GetNode();
    const TypeTreeNode& nb = b.GetNode();
    // Byte size, node version, name, type and one meta flag bit must all match; the XOR keeps only
    // the bits that differ.
    if (na.m_ByteSize != nb.m_ByteSize || na.m_Version != nb.m_Version ||
        !NameOffsetsEqual(*a.GetTree(), na.m_NameStrOffset, *b.GetTree(), nb.m_NameStrOffset) ||
        !NameOffsetsEqual(*a.GetTree(), na.m_TypeStrOffset, *b.GetTree(), nb.m_TypeStrOffset) ||
        ((na.m_MetaFlag ^ nb.m_MetaFlag) & 0x4000u) != 0)
        return false;
    TypeTreeIterator ca = a.Children();
    TypeTreeIterator cb = b.Children();
    // Children are paired in order, and the trees match only if both child lists end together. For
    // example, children (a,b) against (a) fails at the final check.
    while (!ca.IsNull() && !cb.IsNull())
    {
        if (!IsStreamedBinaryCompatible(ca, cb))
            return false;
        ca = ca.Next();
        cb = cb.Next();
    }
    return ca.IsNull() && cb.IsNull();
}

bool IsStreamedBinaryCompatible(const TypeTree& a, const TypeTree& b)
{
    return IsStreamedBinaryCompatible(a.Root(), b.Root());
}

TypeTreeIterator FindAttributeInTypeTreeNoArrays(const TypeTreeIterator& it, const char* path)
{
    // Resolves one dotted component per level. For "m_A.m_B" it finds child m_A, then looks for
    // m_B among that child's children.
    const char* dot = std::strchr(path, '.');
    const std::size_t length = dot != nullptr ? static_cast<std::size_t>(dot - path) : std::strlen(path);
    for (TypeTreeIterator child = it.Children(); !child.IsNull(); child = child.Next())
    {
        const char* name = child.Name();
        // The name must end right after the component, so "m_A" does not match a child named
        // "m_AB".
        if (std::strncmp(name, path, length) == 0 && name[length] == '\0')
            return dot != nullptr ? FindAttributeInTypeTreeNoArrays(child, dot + 1) : child;
    }
    // Returns a null iterator when no child has the name.
    return TypeTreeIterator();
}
