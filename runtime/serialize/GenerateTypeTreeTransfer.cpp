/*
 * Builds a TypeTree by recording each transferred field as a node. BeginTransfer adds a node under
 * the active node, or fills the root, and pushes it on m_OpenNodes. EndTransfer pops the node,
 * adds its byte size to its parent and records it as the parent's last closed child for Align.
 * Begin and End calls must pair. A byte size of -1 marks variable length and spreads to every
 * enclosing node. Offsets are recorded for fields inside the object or the scripting object, the
 * latter with the top bit set.
 */
#include "runtime/serialize/GenerateTypeTreeTransfer.h"

GenerateTypeTreeTransfer::GenerateTypeTreeTransfer(TypeTree& tree, TransferInstructionFlags flags, void* object,
                                                   int objectSize)
    : m_Tree(&tree), m_ActiveNode(), m_OpenNodes(kMemTempAlloc), m_Object(static_cast<const char*>(object)), m_ObjectSize(objectSize),
      m_ScriptingObject(nullptr), m_ScriptingObjectSize(0), m_Index(0)
{
    m_Flags = flags;
}

void GenerateTypeTreeTransfer::BeginTransfer(const char* name, const char* typeString, char* data,
                                             TransferMetaFlags metaFlags)
{
    TypeTreeIterator node;
    if (m_ActiveNode.IsNull())
    {
        node = m_Tree->Root();
        m_Tree->GetNode(node).m_MetaFlag = metaFlags;
    }
    else
    {
        // A child inherits its parent's meta flags, except kChildAlignsMeta, which only describes
        // the parent's own children.
        const std::uint32_t inherited = m_ActiveNode.GetNode().m_MetaFlag;
        node = m_Tree->AddChild(m_ActiveNode);
        m_Tree->GetNode(node).m_MetaFlag = (metaFlags | inherited) & ~kChildAlignsMeta;
    }
    m_Tree->AssignTypeString(node, typeString);
    m_Tree->AssignNameString(node, name);
    TypeTreeNode& record = m_Tree->GetNode(node);
    record.m_ByteSize = 0;
    // Numbering follows the order of BeginTransfer calls: the root gets 0 and its first child 1.
    // Exempt fields get -1 when the exemption flag is set, and use up no number.
    if ((record.m_MetaFlag & kIndexExemptMeta) && HasFlag(kExemptFieldsFromIndex))
        record.m_Index = -1;
    else
        record.m_Index = m_Index++;

    // A field 24 bytes into an object of size 64 gets offset 24. A field 8 bytes into the
    // scripting object gets 0x80000008. Fields outside both get no offset.
    if (data != nullptr && m_Object != nullptr)
    {
        const std::int64_t offset = data - m_Object;
        if (offset >= 0 && offset < m_ObjectSize)
            m_Tree->AssignByteOffset(node, static_cast<std::uint32_t>(offset));
        else if (m_ScriptingObject != nullptr)
        {
            const std::int64_t managedOffset = data - m_ScriptingObject;
            if (managedOffset >= 0 && managedOffset < m_ScriptingObjectSize)
                m_Tree->AssignByteOffset(node, static_cast<std::uint32_t>(managedOffset) | 0x80000000u);
        }
    }
    m_ActiveNode = node;
    m_OpenNodes.push_back(OpenNode{node.GetIndex(), -1});
}

void GenerateTypeTreeTransfer::EndTransfer()
{
    const TypeTreeIterator child = m_ActiveNode;
    m_OpenNodes.pop_back();
    if (m_OpenNodes.empty())
    {
        m_ActiveNode = TypeTreeIterator();
        return;
    }
    m_OpenNodes.back().lastChild = child.GetIndex();
    m_ActiveNode = TypeTreeIterator(m_Tree, m_OpenNodes.back().node);
    const TypeTreeNode& childNode = child.GetNode();
    TypeTreeNode& father = m_Tree->GetNode(m_ActiveNode);
    // Sizes add up: two 4-byte children give a parent 4 + 4 = 8. A -1 from either side makes the
    // parent -1.
    if (childNode.m_ByteSize == -1 || father.m_ByteSize == -1)
        father.m_ByteSize = -1;
    else
        father.m_ByteSize += childNode.m_ByteSize;
    // Alignment inside a child is also recorded on its parent, so it spreads up the tree one
    // EndTransfer at a time.
    if (childNode.m_MetaFlag & kChildAlignsMeta)
        father.m_MetaFlag |= kChildAlignsMeta;
}

void GenerateTypeTreeTransfer::BeginArrayTransfer(const char* name, const char* typeString, int& size,
                                                  TransferMetaFlags metaFlags)
{
    // The array node stays open after this call, so element fields transferred next become its
    // children until EndArrayTransfer.
    BeginTransfer(name, typeString, nullptr, metaFlags);
    m_Tree->GetNode(m_ActiveNode).m_IsArray = 1;
    BeginTransfer(Plenx::CommonString::gLiteral_size, Plenx::CommonString::gLiteral_int,
                  reinterpret_cast<char*>(&size), kNoTransferFlags);
    SetActiveNodeByteSize(4);
    EndTransfer();
}

void GenerateTypeTreeTransfer::EndArrayTransfer()
{
    // An array's total is variable, so its size is -1, and that spreads to its parent on
    // EndTransfer.
    m_Tree->GetNode(m_ActiveNode).m_ByteSize = -1;
    EndTransfer();
}

void GenerateTypeTreeTransfer::SetVersion(int version)
{
    // Only the low 16 bits of the version are kept.
    m_Tree->GetNode(m_ActiveNode).m_Version = static_cast<std::uint16_t>(version);
}

void GenerateTypeTreeTransfer::Align()
{
    // With no closed child in the open node, there is nothing to mark.
    if (m_OpenNodes.empty() || m_OpenNodes.back().lastChild < 0)
        return;
    const TypeTreeIterator last(m_Tree, static_cast<std::uint32_t>(m_OpenNodes.back().lastChild));
    // The last closed child is marked to align after itself, and the open node records that a
    // child aligns.
    m_Tree->GetNode(last).m_MetaFlag |= kAlignAfterMeta;
    m_Tree->GetNode(m_ActiveNode).m_MetaFlag |= kChildAlignsMeta;
}

void GenerateTypeTreeTransfer::AddMetaFlag(TransferMetaFlags metaFlags)
{
    m_Tree->GetNode(m_ActiveNode).m_MetaFlag |= metaFlags;
}

void GenerateTypeTreeTransfer::SetActiveNodeByteSize(int byteSize)
{
    m_Tree->GetNode(m_ActiveNode).m_ByteSize = byteSize;
}

// The node is recorded as an array of UInt8 with an int size field, then closed with size -1.
void GenerateTypeTreeTransfer::TransferTypeless(unsigned* byteSize, const char* name, TransferMetaFlags metaFlags)
{
    BeginTransfer(name, Plenx::CommonString::gLiteral_TypelessData, nullptr, metaFlags);
    m_Tree->GetNode(m_ActiveNode).m_IsArray = 1;
    BeginTransfer(Plenx::CommonString::gLiteral_size, Plenx::CommonString::gLiteral_int, nullptr, kNoTransferFlags);
    SetActiveNodeByteSize(4);
    EndTransfer();
    BeginTransfer(Plenx::CommonString::gLiteral_data, Plenx::CommonString::gLiteral_UInt8, nullptr, metaFlags);
    SetActiveNodeByteSize(1);
    EndTransfer();
    m_Tree->GetNode(m_ActiveNode).m_ByteSize = -1;
    EndTransfer();
    // After the typeless node closes, it is the parent's last child, so Align marks alignment
    // after it.
    Align();
}
