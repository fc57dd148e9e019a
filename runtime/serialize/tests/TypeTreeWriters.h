#pragma once
// The stored forms of type trees and big-endian object data, written the way serialized
// files hold them, for the serialization tests and the fuzzers' seed corpus. The player
// only reads these forms; writing them lives with the tests.

#include "runtime/serialize/GenerateTypeTreeTransfer.h"
#include "runtime/serialize/SwapEndianBytes.h"
#include "runtime/serialize/TypeTree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace serializetest
{
template <class T>
void AppendValue(std::vector<std::uint8_t>& out, T value, bool swap)
{
    SwapEndianBytesIf(value, swap);
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Node count, string buffer size, the 24-byte nodes, the strings.
inline std::vector<std::uint8_t> WriteTypeTreeBlob(const TypeTree& tree, bool swap = false)
{
    std::vector<std::uint8_t> out;
    AppendValue<std::uint32_t>(out, tree.GetNodeCount(), swap);
    AppendValue<std::uint32_t>(out, static_cast<std::uint32_t>(tree.GetStringBuffer().size()), swap);
    for (const TypeTreeNode& node : tree.GetNodes())
    {
        AppendValue(out, node.m_Version, swap);
        out.push_back(node.m_Level);
        out.push_back(node.m_IsArray);
        AppendValue(out, node.m_TypeStrOffset, swap);
        AppendValue(out, node.m_NameStrOffset, swap);
        AppendValue(out, node.m_ByteSize, swap);
        AppendValue(out, node.m_Index, swap);
        AppendValue(out, node.m_MetaFlag, swap);
    }
    out.insert(out.end(), tree.GetStringBuffer().begin(), tree.GetStringBuffer().end());
    return out;
}

// The older recursive form of format version `version` (2: 4 extra bytes; 3: no index
// and no meta flags).
inline void WriteTypeTreeOldForm(const TypeTreeIterator& it, std::vector<std::uint8_t>& out, int version,
                                 bool swap = false)
{
    const TypeTreeNode& node = it.GetNode();
    const char* type = it.Type();
    const char* name = it.Name();
    out.insert(out.end(), type, type + std::strlen(type) + 1);
    out.insert(out.end(), name, name + std::strlen(name) + 1);
    AppendValue<std::int32_t>(out, node.m_ByteSize, swap);
    if (version == 2)
        AppendValue<std::int32_t>(out, 0, swap);
    if (version != 3)
        AppendValue<std::int32_t>(out, node.m_Index, swap);
    AppendValue<std::int32_t>(out, node.m_IsArray, swap);
    AppendValue<std::int32_t>(out, node.m_Version, swap);
    if (version != 3)
        AppendValue<std::uint32_t>(out, node.m_MetaFlag, swap);
    std::int32_t children = 0;
    for (TypeTreeIterator c = it.Children(); !c.IsNull(); c = c.Next())
        ++children;
    AppendValue<std::int32_t>(out, children, swap);
    for (TypeTreeIterator c = it.Children(); !c.IsNull(); c = c.Next())
        WriteTypeTreeOldForm(c, out, version, swap);
}

// The tree that the type-tree transfer generates for a value, as for a field "Base".
template <class T>
TypeTree GenerateTree(T& value, TransferInstructionFlags flags = kNoTransferInstructionFlags, void* object = nullptr,
                      int objectSize = 0)
{
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree, flags, object, objectSize);
    generator.Transfer(value, Plenx::CommonString::gLiteral_Base);
    return tree;
}

namespace detail
{
// Swaps the values of the node at position in place; returns the position after it.
inline std::size_t SwapNode(const TypeTreeIterator& it, std::vector<std::uint8_t>& data, std::size_t position)
{
    const TypeTreeNode& node = it.GetNode();
    if (node.m_IsArray)
    {
        std::int32_t count;
        std::memcpy(&count, &data[position], 4);
        std::int32_t swapped = count;
        SwapEndianBytes(swapped);
        std::memcpy(&data[position], &swapped, 4);
        position += 4;
        const TypeTreeIterator element = it.Children().Next();
        for (std::int32_t i = 0; i < count; ++i)
            position = SwapNode(element, data, position);
    }
    else if (it.Children().IsNull())
    {
        const std::size_t size = static_cast<std::size_t>(node.m_ByteSize);
        std::reverse(data.begin() + static_cast<std::ptrdiff_t>(position),
                     data.begin() + static_cast<std::ptrdiff_t>(position + size));
        position += size;
    }
    else
    {
        for (TypeTreeIterator c = it.Children(); !c.IsNull(); c = c.Next())
            position = SwapNode(c, data, position);
    }
    if (node.m_MetaFlag & kAlignAfterMeta)
        position = (position + 3) & ~std::size_t(3);
    return position;
}
} // namespace detail

// The same object data in the other byte order, walked along its tree.
inline std::vector<std::uint8_t> SwapStreamByTree(const TypeTree& tree, std::vector<std::uint8_t> data)
{
    detail::SwapNode(tree.Root(), data, 0);
    return data;
}
} // namespace serializetest
