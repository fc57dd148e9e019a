/*
 * Reads an object's stored fields by name, matching each requested field against the stored
 * TypeTree rather than assuming the current layout. Open nodes sit on a stack with their byte
 * positions, and FindChild finds a requested child by skipping the siblings before it. Per-node
 * lookup memos let the next object of the same tree reuse what the last search learned. Open
 * arrays keep an element index on a second stack, and converters registered by stored and
 * requested type handle mismatched types. Init comes before the root's BeginTransfer, and once a
 * read goes out of bounds, every later transfer finds nothing.
 */
#include "runtime/serialize/SafeBinaryRead.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/TransferNameConversions.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cstring>
#include <map>

namespace
{

// Orders keys by text, stored type first, so equal names held at different addresses find the same
// converter.
struct ConverterKeyLess
{
    bool operator()(const std::pair<const char*, const char*>& a, const std::pair<const char*, const char*>& b) const
    {
        const int first = std::strcmp(a.first, b.first);
        return first != 0 ? first < 0 : std::strcmp(a.second, b.second) < 0;
    }
};

typedef std::pair<const char*, const char*> ConverterKey;
class ConverterTable
{
public:
    std::map<ConverterKey, SafeReadConverter*, ConverterKeyLess,
             stl_allocator<std::pair<const ConverterKey, SafeReadConverter*>, kMemSerializationId>>
        converters;
};

// Created on first registration; until then FindConverter finds nothing.
RuntimeStatic<ConverterTable> s_Converters(kMemSerialization, 16, "SafeBinaryRead", "Converters");

} // namespace

SafeBinaryRead::SafeBinaryRead()
    : m_BaseBytePosition(0), m_BaseByteSize(0), m_CurrentStackInfo(nullptr), m_CurrentPositionInArray(nullptr),
      m_StackInfo(kMemTempAlloc), m_PositionInArray(kMemTempAlloc), m_DidReadLastProperty(false)
{
    // Both stacks are reached through pointers to their last entries, which are taken anew after
    // each push; reserving covers nesting up to 64 without reallocating.
    m_StackInfo.reserve(64);
    m_PositionInArray.reserve(64);
}

SafeBinaryRead::~SafeBinaryRead() = default;

// Resets all per-object state so one reader can serve many objects in turn, and returns the cached
// reader that every read goes through.
CachedReader& SafeBinaryRead::Init(const TypeTreeIterator& storedRoot, long long basePosition, long long baseSize,
                                   TransferInstructionFlags flags, MemLabelId label)
{
    m_OldBaseType = storedRoot;
    m_Tree = storedRoot.GetTree();
    m_Read = m_Tree != nullptr ? m_Tree->GetReadNodes() : nullptr;
    m_Memos = m_Tree != nullptr ? m_Tree->GetLookupMemos() : nullptr;
    m_BaseBytePosition = basePosition;
    m_BaseByteSize = baseSize;
    m_Flags = flags;
    m_UserData = nullptr;
    m_MemLabel = label;
    m_StackInfo.resize_uninitialized(0);
    m_PositionInArray.resize_uninitialized(0);
    m_CurrentStackInfo = nullptr;
    m_CurrentPositionInArray = nullptr;
    m_DidReadLastProperty = false;
    return m_Cache;
}

void SafeBinaryRead::OverrideRootTypeName(const char* typeName)
{
    // Only the open node's requested name changes; FindChild looks renamed fields up under that
    // name.
    if (m_CurrentStackInfo != nullptr)
        m_CurrentStackInfo->requestedTypeName = typeName;
}

bool SafeBinaryRead::IsOldVersion(int version) const
{
    // The stored version is compared as a signed 16-bit value; with no open node, every version
    // check is false.
    return m_CurrentStackInfo != nullptr &&
           static_cast<std::int16_t>(m_CurrentStackInfo->type.GetNode().m_Version) == version;
}

bool SafeBinaryRead::IsVersionSmallerOrEqual(int version) const
{
    return m_CurrentStackInfo != nullptr &&
           static_cast<std::int16_t>(m_CurrentStackInfo->type.GetNode().m_Version) <= version;
}

bool SafeBinaryRead::IsCurrentVersion() const
{
    // Compares against the version SetVersion gave the open node, which is 1 when none was set.
    return m_CurrentStackInfo != nullptr &&
           static_cast<std::int16_t>(m_CurrentStackInfo->type.GetNode().m_Version) == m_CurrentStackInfo->version;
}

void SafeBinaryRead::SetVersion(int version)
{
    if (m_CurrentStackInfo != nullptr)
        m_CurrentStackInfo->version = version;
}

inline void SafeBinaryRead::PushStack(std::uint32_t node, const char* typeName, std::int64_t position)
{
    SafeReadStackEntry entry;
    entry.type = TypeTreeIterator(m_Tree, node);
    entry.requestedTypeName = typeName;
    entry.bytePosition = position;
    entry.version = 1;
    // The first lookup inside a node starts at its first child, which sits at the node's own
    // position.
    entry.cachedBytePosition = position;
    const std::uint32_t child = FirstChild(node);
    entry.cachedIterator = child != 0 ? TypeTreeIterator(m_Tree, child) : TypeTreeIterator();
    // BeginArrayTransfer sets this once it has pushed the array's element entry.
    entry.ownsArrayEntry = false;
    m_StackInfo.push_back(entry);
    // push_back may move the entries, so the pointer is taken anew.
    m_CurrentStackInfo = &m_StackInfo.back();
}

bool SafeBinaryRead::MarkCorrupted(std::int64_t position, std::uint64_t size)
{
    // A negative position is reported as 0; returning false lets callers pass the result straight
    // on.
    m_Cache.OutOfBoundsError(position < 0 ? 0 : static_cast<std::size_t>(position), static_cast<std::size_t>(size));
    return false;
}

void SafeBinaryRead::ReadAtOutOfBounds(std::int64_t position, void* destination, std::size_t size)
{
    MarkCorrupted(position, size);
    // A read out of bounds gives zeros rather than leftover bytes.
    std::memset(destination, 0, size);
}

std::int32_t SafeBinaryRead::ReadCount(std::int64_t position)
{
    std::int32_t count = 0;
    ReadAt(position, &count, sizeof(count));
    // The 4-byte count comes in the file's byte order; callers check OutOfBoundsRead after reading
    // it.
    SwapEndianBytesIf(count, ConvertEndianess());
    return count;
}

// A skipped node ends aligned when its flags say so, never past the object.
inline std::int64_t SafeBinaryRead::AlignAfterSkip(const TypeTreeReadNode& record, std::int64_t position,
                                                   std::int64_t end)
{
    // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
    if (record.flags & TypeTreeReadNode::kAlignAfter)
        position = (position + 3) & ~std::int64_t(3);
    // Padding can run past the object's end; the position then stops at the end.
    if (position > end)
    {
        MarkCorrupted(position, 0);
        return end;
    }
    return position;
}

// Fixed-size nodes are skipped by their size here; the rest is walked out of line.
inline std::int64_t SafeBinaryRead::SkipNode(std::uint32_t node, std::int64_t position)
{
    const TypeTreeReadNode& record = m_Read[node];
    // Walked nodes are skipped by reading through their contents.
    if (record.flags & TypeTreeReadNode::kWalked)
        return SkipWalkedNode(node, position);
    const std::int64_t end = GetObjectEnd();
    // Compared against the remaining room rather than added to the position, so a huge size cannot
    // overflow; with 40 bytes left, a 48-byte node marks the data corrupted.
    if (static_cast<std::int64_t>(record.byteSize) > end - position)
    {
        MarkCorrupted(position, static_cast<std::uint64_t>(record.byteSize));
        return end;
    }
    position += record.byteSize;
    return AlignAfterSkip(record, position, end);
}

std::int64_t SafeBinaryRead::SkipWalkedNode(std::uint32_t node, std::int64_t position)
{
    const std::int64_t end = GetObjectEnd();
    const TypeTreeReadNode& record = m_Read[node];
    if (record.flags & TypeTreeReadNode::kArray)
    {
        // An array's data starts with its element count.
        const std::int32_t count = ReadCount(position);
        if (m_Cache.OutOfBoundsRead())
            return end;
        if (count < 0)
        {
            MarkCorrupted(position, 4);
            return end;
        }
        position += 4;
        // The first child is the size field; the element node is its next sibling.
        const std::uint32_t sizeNode = FirstChild(node);
        const std::uint32_t element = sizeNode == 0 ? 0 : NextSibling(sizeNode);
        // An empty array takes only its 4-byte count.
        if (count > 0)
        {
            // Stored elements with no element node to describe them cannot be skipped.
            if (element == 0)
            {
                MarkCorrupted(position, static_cast<std::uint64_t>(count));
                return end;
            }
            position = SkipArrayElements(element, position, count);
        }
    }
    else
    {
        // Other walked nodes are skipped child by child, stopping at the first out-of-bounds read.
        for (std::uint32_t child = FirstChild(node); child != 0; child = NextSibling(child))
        {
            position = SkipNode(child, position);
            if (m_Cache.OutOfBoundsRead())
                return end;
        }
    }
    return AlignAfterSkip(record, position, end);
}

std::int64_t SafeBinaryRead::SkipArrayElements(std::uint32_t element, std::int64_t position, std::int64_t count)
{
    const std::int64_t end = GetObjectEnd();
    const TypeTreeReadNode& record = m_Read[element];
    if (!(record.flags & TypeTreeReadNode::kVariableElement))
    {
        // Fixed-size elements are skipped in one step: 1000 elements of 12 bytes move the position
        // by 12000, if that many bytes remain.
        const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(record.byteSize);
        if (bytes > static_cast<std::uint64_t>(end - position))
        {
            MarkCorrupted(position, bytes);
            return end;
        }
        return position + static_cast<std::int64_t>(bytes);
    }
    // Variable elements are skipped one by one.
    for (std::int64_t i = 0; i < count; ++i)
    {
        const std::int64_t next = SkipNode(element, position);
        if (m_Cache.OutOfBoundsRead())
            return end;
        // An element that takes no bytes reads no counts: every further one takes none.
        if (next == position)
            break;
        position = next;
    }
    return position;
}

namespace
{
// Plain text equality, for checking memos against the rename table's texts.
bool TextsEqual(const char* a, const char* b)
{
    // The same pointer, including two nulls, counts as equal; a single null does not.
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    return TypeTreeTextsEqual(a, b);
}
} // namespace

bool SafeBinaryRead::WalkSiblings(std::uint32_t from, std::uint32_t to, std::int64_t& position)
{
    // Skips the siblings from 'from' up to, but not including, 'to'; a 'to' of 0 skips past the
    // last sibling.
    for (std::uint32_t child = from; child != to; child = NextSibling(child))
    {
        position = SkipNode(child, position);
        if (m_Cache.OutOfBoundsRead())
            return false;
    }
    return true;
}

// A walk over fixed-size siblings moves by what it moved by before when it starts at the
// same remainder modulo 4, and cannot fail when it ends inside the object: positions only
// grow. Anything else is walked.
inline bool SafeBinaryRead::WalkSiblingsAsBefore(std::uint32_t from, std::uint32_t to, std::int64_t& position,
                                                 std::int64_t bytes, std::uint8_t align)
{
    // Alignment padding depends on the position modulo 4, so a stored distance holds only from the
    // same remainder. For example, 20 bytes measured from remainder 2 apply again at position 106
    // and give 126.
    if (align == static_cast<std::uint8_t>(position & 3) && bytes <= GetObjectEnd() - position)
    {
        position += bytes;
        return true;
    }
    return WalkSiblings(from, to, position);
}

void SafeBinaryRead::MeasureWalk(std::uint32_t from, std::uint32_t to, std::int64_t start, std::int64_t end,
                                 std::int64_t& bytes, std::uint8_t& align) const
{
    // No distance is measured when any sibling in the range is walked, since its size may differ
    // from object to object.
    align = TypeTreeLookupMemo::kNotFixed;
    for (std::uint32_t child = from; child != to; child = NextSibling(child))
    {
        if (m_Read[child].flags & TypeTreeReadNode::kWalked)
            return;
    }
    // Otherwise the memo stores the distance covered and the start position modulo 4.
    bytes = end - start;
    align = static_cast<std::uint8_t>(start & 3);
}

bool SafeBinaryRead::FindChild(const char* name, std::uint32_t& match, std::int64_t& matchPosition)
{
    // A reference into the stack; nothing is pushed until FindChild returns, so it stays valid.
    SafeReadStackEntry& parent = *m_CurrentStackInfo;
    const std::uint32_t parentNode = parent.type.GetIndex();
    match = 0;
    matchPosition = 0;

    // The search from the cached child usually ends as it did for the previous object:
    // the memo says where, and only what the memo cannot vouch for is searched again.
    std::uint32_t searchedFrom = 0;
    // Where the search from the cached child ended when it found nothing.
    std::int64_t failedAt = 0;
    // Memos are kept per cached child, so a node without one goes straight to the full search.
    if (!parent.cachedIterator.IsNull())
    {
        searchedFrom = parent.cachedIterator.GetIndex();
        // The memo is for the search that goes on past the cached child (the cached child
        // itself is the field asked for first, and again). When the cached child's text
        // differs from the match's, it differs from the name's too; and no sibling
        // between them has the name: the memo was made by searching.
        TypeTreeLookupMemo& memo = m_Memos[searchedFrom];
        if (memo.kind == TypeTreeLookupMemo::kFound && memo.startDiffers &&
            TypeTreeNamesEqual(NodeName(memo.match), name))
        {
            // The walk starts at the cached child's position and skips up to the memo's match.
            std::int64_t position = parent.cachedBytePosition;
            if (!WalkSiblingsAsBefore(searchedFrom, memo.match, position, memo.fromBytes, memo.fromAlign))
                return false;
            match = memo.match;
            matchPosition = position;
        }
        else if (TypeTreeNamesEqual(NodeName(searchedFrom), name))
        {
            // Asking for the cached child again, as each element of an array asks for the same
            // name, finds it at the cached position.
            match = searchedFrom;
            matchPosition = parent.cachedBytePosition;
        }
        else if (memo.kind == TypeTreeLookupMemo::kFound && TypeTreeNamesEqual(NodeName(memo.match), name))
        {
            // Reached when the memo's match may share the cached child's text; that child has just
            // failed to match, so the memo's match is used.
            std::int64_t position = parent.cachedBytePosition;
            if (!WalkSiblingsAsBefore(searchedFrom, memo.match, position, memo.fromBytes, memo.fromAlign))
                return false;
            match = memo.match;
            matchPosition = position;
        }
        else if (memo.kind == TypeTreeLookupMemo::kRenamed &&
                 memo.renameGeneration == GetAllowNameConversionsGeneration() && TextsEqual(memo.renamedName, name) &&
                 TextsEqual(memo.renamedType, parent.requestedTypeName))
        {
            // The search from here fails, skipping to the last sibling, and the full
            // search finds the old name.
            std::int64_t position = parent.cachedBytePosition;
            // A rename memo holds only while the rename table is unchanged since it was made, and
            // only for the same name and requested type texts.
            if (!WalkSiblingsAsBefore(searchedFrom, 0, position, memo.fromBytes, memo.fromAlign))
                return false;
            position = parent.bytePosition;
            // The second walk goes from the parent's first child to the old-named match, using the
            // distance measured for it.
            if (!WalkSiblingsAsBefore(FirstChild(parentNode), memo.match, position, memo.firstBytes, memo.firstAlign))
                return false;
            match = memo.match;
            matchPosition = position;
        }
        else
        {
            // No memo applies, so the search goes on past the cached child and records a found
            // memo for the next object.
            std::int64_t position = SkipNode(searchedFrom, parent.cachedBytePosition);
            if (m_Cache.OutOfBoundsRead())
                return false;
            for (std::uint32_t child = NextSibling(searchedFrom); child != 0; child = NextSibling(child))
            {
                if (TypeTreeNamesEqual(NodeName(child), name))
                {
                    match = child;
                    matchPosition = position;
                    memo.kind = TypeTreeLookupMemo::kFound;
                    memo.match = child;
                    // Lets the next object skip comparing the cached child when its text cannot
                    // match.
                    memo.startDiffers = !TextsEqual(NodeName(searchedFrom), NodeName(child));
                    MeasureWalk(searchedFrom, child, parent.cachedBytePosition, position, memo.fromBytes,
                                memo.fromAlign);
                    break;
                }
                position = SkipNode(child, position);
                if (m_Cache.OutOfBoundsRead())
                    return false;
            }
            // Used only when nothing was found, to measure the failed walk for a rename memo.
            failedAt = position;
        }
    }
    // Full search from the first child, old names included. From where the fast search
    // began on, no child has the name itself.
    if (match == 0)
    {
        const OldNames* oldNames = nullptr;
        const AllowNameConversions* table = GetGlobalAllowNameConversions();
        AllowNameConversions::Map::const_iterator renames{};
        if (table != nullptr && parent.requestedTypeName != nullptr && name != nullptr)
        {
            renames = table->map.find(AllowNameConversions::Key(parent.requestedTypeName, name));
            if (renames != table->map.end())
                oldNames = &renames->second;
        }
        bool namesCompared = false;
        bool renamed = false;
        std::int64_t position = parent.bytePosition;
        for (std::uint32_t child = FirstChild(parentNode); child != 0; child = NextSibling(child))
        {
            // From the cached child on, only old names are compared, since the fast search already
            // compared names there; with no cached child, every name is compared.
            namesCompared = namesCompared || child == searchedFrom;
            const char* storedName = NodeName(child);
            if (!namesCompared && TypeTreeNamesEqual(storedName, name))
            {
                match = child;
                matchPosition = position;
                break;
            }
            // The rename table lists old names for the pair of requested type and name.
            if (oldNames != nullptr && oldNames->count(storedName) != 0)
            {
                match = child;
                matchPosition = position;
                renamed = true;
                break;
            }
            position = SkipNode(child, position);
            if (m_Cache.OutOfBoundsRead())
                return false;
        }
        // When nothing matched, the cached child and its memo stay as they were.
        if (match == 0)
            return false;
        if (searchedFrom != 0)
        {
            // When the full search found the field under its own name before the cached child, the
            // memo is cleared, since no memo can shortcut that case.
            TypeTreeLookupMemo& memo = m_Memos[searchedFrom];
            if (renamed)
            {
                // The table keeps its texts for the life of the process.
                memo.kind = TypeTreeLookupMemo::kRenamed;
                memo.match = match;
                memo.renameGeneration = GetAllowNameConversionsGeneration();
                memo.renamedType = renames->first.first;
                memo.renamedName = renames->first.second;
                MeasureWalk(searchedFrom, 0, parent.cachedBytePosition, failedAt, memo.fromBytes, memo.fromAlign);
                MeasureWalk(FirstChild(parentNode), match, parent.bytePosition, matchPosition, memo.firstBytes,
                            memo.firstAlign);
            }
            else
                memo.kind = TypeTreeLookupMemo::kNone;
        }
    }
    // The match becomes the cached child, so when fields are asked for in stored order, each
    // lookup starts from the last field found.
    parent.cachedIterator = TypeTreeIterator(m_Tree, match);
    parent.cachedBytePosition = matchPosition;

    // An element of an open array: its own position from the element index.
    if (parent.ownsArrayEntry && (m_Read[parentNode].flags & TypeTreeReadNode::kArray) &&
        match != FirstChild(parentNode))
    {
        // Fixed elements are placed by multiplying: index 3 of 8-byte elements lies 24 bytes past
        // the first element.
        const TypeTreeReadNode& matched = m_Read[match];
        SafeReadArrayEntry& array = *m_CurrentPositionInArray;
        const std::int32_t index = array.currentArrayPosition;
        // Variable elements are walked from the nearest earlier element reached before, or from
        // the first; the initial cachedArrayPosition of 0x7FFFFFFF makes the first walk start at
        // element 0.
        if (matched.flags & TypeTreeReadNode::kVariableElement)
        {
            std::int32_t at = 0;
            std::int64_t position = matchPosition;
            if (array.cachedArrayPosition <= index)
            {
                at = array.cachedArrayPosition;
                position = array.cachedBytePosition;
            }
            for (; at < index; ++at)
            {
                position = SkipNode(match, position);
                if (m_Cache.OutOfBoundsRead())
                    return false;
            }
            array.cachedArrayPosition = index;
            array.cachedBytePosition = position;
            matchPosition = position;
        }
        else
            matchPosition += static_cast<std::int64_t>(index) * matched.byteSize;
        // Each lookup of the element moves on to the next index.
        ++array.currentArrayPosition;
    }
    return true;
}

// Opens the stored field for the requested one and pushes it. Callers treat positive results as
// matches and negative ones as needing conversion, and they end each node this pushes.
int SafeBinaryRead::BeginTransfer(const char* name, const char* typeName, SafeReadConverter** converter,
                                  bool allowTypeMismatch)
{
    if (converter != nullptr)
        *converter = nullptr;
    m_DidReadLastProperty = false;
    // Once any read has gone out of bounds, every transfer finds nothing.
    if (m_Cache.OutOfBoundsRead())
        return kNotFound;

    // The first transfer opens the root at the base position.
    if (m_StackInfo.empty())
    {
        if (m_OldBaseType.IsNull())
            return kNotFound;
        // Neither value may be negative, and base position plus size must fit in 64 bits.
        if (m_BaseBytePosition < 0 || m_BaseByteSize < 0 || m_BaseByteSize > INT64_MAX - m_BaseBytePosition)
        {
            MarkCorrupted(m_BaseBytePosition, static_cast<std::uint64_t>(m_BaseByteSize));
            return kNotFound;
        }
        // A different root name is only reported; the root still opens.
        if (!TypeTreeNamesEqual(name, m_OldBaseType.Name()))
            ErrorString("name != m_OldBaseType.Name()");
        PushStack(m_OldBaseType.GetIndex(), typeName, m_BaseBytePosition);
        return kMatchesType;
    }

    std::uint32_t match;
    std::int64_t position;
    if (!FindChild(name, match, position))
        return kNotFound;
    PushStack(match, typeName, position);
    // Matches that are not variable elements get the fast-path result.
    if (allowTypeMismatch || TypeTreeNamesEqual(typeName, NodeType(match)))
        return (m_Read[match].flags & TypeTreeReadNode::kVariableElement) ? kMatchesType : kFastPathMatchesType;
    // The converter may be null when none is registered for the pair of stored and requested type;
    // the node stays open either way.
    if (converter != nullptr)
        *converter = FindConverter(NodeType(match), typeName);
    return kNeedConversion;
}

// Finds a basic field without opening it. On a match, the caller reads at the returned position;
// only a needed conversion pushes the node, which the caller then ends.
int SafeBinaryRead::FindBasicField(const char* name, const char* typeName, SafeReadConverter** converter,
                                   std::int64_t& position)
{
    if (__builtin_expect(m_StackInfo.empty(), 0))
    {
        // The object's root itself is a basic value.
        const int result = BeginTransfer(name, typeName, converter, false);
        // The root is opened and closed at once, leaving only its position.
        if (result > 0)
        {
            position = m_CurrentStackInfo->bytePosition;
            EndTransfer();
        }
        return result;
    }
    *converter = nullptr;
    m_DidReadLastProperty = false;
    if (m_Cache.OutOfBoundsRead())
        return kNotFound;
    std::uint32_t match;
    if (!FindChild(name, match, position))
        return kNotFound;
    const char* storedType = NodeType(match);
    if (__builtin_expect(TypeTreeNamesEqual(typeName, storedType), 1))
        return kMatchesType;
    // The converter reads inside the pushed node.
    PushStack(match, typeName, position);
    *converter = FindConverter(storedType, typeName);
    return kNeedConversion;
}

// Opens the array node and reads its size field; false means the array node itself was not found,
// so nothing is left open to end.
bool SafeBinaryRead::BeginArrayTransfer(const char* name, const char* typeName, int& size)
{
    if (BeginTransfer(name, typeName, nullptr, false) == kNotFound)
        return false;
    SafeReadConverter* converter = nullptr;
    std::int32_t stored = 0;
    std::int64_t position = 0;
    const int result =
        FindBasicField(Plenx::CommonString::gLiteral_size, Plenx::CommonString::gLiteral_int, &converter, position);
    if (result > 0)
    {
        // A matched size is read straight at its position, with no node pushed.
        ReadValueAt(position, stored);
        SwapEndianBytesIf(stored, ConvertEndianess());
        size = stored;
        m_DidReadLastProperty = true;
    }
    else if (result < 0)
    {
        if (converter != nullptr)
            converter(&size, *this);
        // A converted size was pushed by FindBasicField and is closed here.
        EndTransfer();
    }
    SafeReadArrayEntry entry;
    entry.currentArrayPosition = 0;
    // Index 0 is the first element that FindChild will place.
    entry.cachedBytePosition = -1;
    entry.cachedArrayPosition = 0x7FFFFFFF;
    m_PositionInArray.push_back(entry);
    m_CurrentPositionInArray = &m_PositionInArray.back();
    // Marks the array node so FindChild positions its elements by index.
    m_CurrentStackInfo->ownsArrayEntry = true;
    return true;
}

void SafeBinaryRead::EndArrayTransfer()
{
    // The element entry goes first, then the node, restoring the enclosing array's entry if there
    // is one.
    m_PositionInArray.pop_back();
    m_CurrentPositionInArray = m_PositionInArray.empty() ? nullptr : &m_PositionInArray.back();
    PopStack();
    m_DidReadLastProperty = true;
}

// Checks that count elements of the stored element size fit between the count field and the
// object's end; a size below 1 counts as 1, so variable elements still need a byte each. With 1000
// bytes left, 126 eight-byte elements need 1008 bytes and are refused.
bool SafeBinaryRead::AcceptElementCount(std::int64_t count)
{
    const SafeReadStackEntry& array = *m_CurrentStackInfo;
    const TypeTreeIterator sizeNode = array.type.Children();
    const TypeTreeIterator element = sizeNode.IsNull() ? TypeTreeIterator() : sizeNode.Next();
    std::int64_t elementSize = element.IsNull() ? 1 : element.GetNode().m_ByteSize;
    if (elementSize < 1)
        elementSize = 1;
    const std::int64_t dataStart = array.bytePosition + 4;
    const std::int64_t left = dataStart <= GetObjectEnd() ? GetObjectEnd() - dataStart : 0;
    // A negative count fails the first test and is reported as corrupt.
    if (count >= 0 && static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(elementSize) <=
                          static_cast<std::uint64_t>(left))
        return true;
    return MarkCorrupted(dataStart, static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(elementSize));
}

// Typeless data is a byte array after its 4-byte count. This checks the size against the object
// and records where the bytes begin, for TransferTypelessData to read them.
void SafeBinaryRead::TransferTypeless(unsigned* byteSize, const char* name, TransferMetaFlags)
{
    int size = 0;
    if (!BeginArrayTransfer(name, Plenx::CommonString::gLiteral_TypelessData, size))
    {
        *byteSize = 0;
        return;
    }
    const std::int64_t dataStart = m_CurrentStackInfo->bytePosition + 4;
    // Subtracting rather than adding keeps the check from overflowing.
    if (size < 0 || dataStart > GetObjectEnd() || size > GetObjectEnd() - dataStart)
    {
        // A bad size is reported and then becomes 0.
        MarkCorrupted(dataStart, static_cast<std::uint32_t>(size));
        size = 0;
    }
    m_TypelessDataPosition = dataStart;
    *byteSize = static_cast<unsigned>(size);
    EndArrayTransfer();
}

// Reads at the position the last TransferTypeless recorded; zero bytes or a null destination reads
// nothing.
void SafeBinaryRead::TransferTypelessData(unsigned byteSize, void* data, int)
{
    if (byteSize == 0 || data == nullptr)
        return;
    ReadAt(m_TypelessDataPosition, data, byteSize);
}

// Reads the stored StreamingInfo's offset, size and path into info, whatever type name it was
// stored under; the buffer, instance and type arguments go unused.
void SafeBinaryRead::TransferResourceImage(ActiveResourceImage, const char* name, StreamingInfo& info, void*, unsigned,
                                           int, const Plenx::Type*)
{
    SafeReadConverter* converter = nullptr;
    const int result = BeginTransfer(name, "StreamingInfo", &converter, true);
    if (result == kNotFound)
        return;
    if (result > 0)
    {
        Transfer(info.offset, "offset");
        Transfer(info.size, "size");
        Transfer(info.path, "path");
    }
    else if (converter != nullptr)
        converter(&info, *this);
    EndTransfer();
}

// A later registration for the same pair replaces the earlier one; the map keeps the pointers, so
// both texts must outlive it.
void SafeBinaryRead::RegisterConverter(const char* storedType, const char* requestedType, SafeReadConverter* converter)
{
    if (s_Converters.IsNull())
        s_Converters.Initialize();
    s_Converters->converters[ConverterKey(storedType, requestedType)] = converter;
}

// Returns null both before any registration and for an unregistered pair.
SafeReadConverter* SafeBinaryRead::FindConverter(const char* storedType, const char* requestedType)
{
    if (s_Converters.IsNull())
        return nullptr;
    const auto found = s_Converters->converters.find(ConverterKey(storedType, requestedType));
    return found != s_Converters->converters.end() ? found->second : nullptr;
}
