#include "runtime/serialize/SafeBinaryRead.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/TransferNameConversions.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cstring>
#include <map>

namespace
{
constexpr std::uint32_t kAlignMetaBits = kAlignAfterMeta | kChildAlignsMeta;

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

RuntimeStatic<ConverterTable> s_Converters(kMemSerialization, 16, "SafeBinaryRead", "Converters");

// Variable size, or alignment somewhere inside: such nodes are skipped by walking them.
bool NeedsWalk(const TypeTreeNode& node)
{
    return node.m_ByteSize == -1 || (node.m_MetaFlag & kChildAlignsMeta) != 0;
}
bool IsVariableElement(const TypeTreeNode& node)
{
    return node.m_ByteSize == -1 || (node.m_MetaFlag & kAlignMetaBits) != 0;
}
} // namespace

SafeBinaryRead::SafeBinaryRead()
    : m_BaseBytePosition(0), m_BaseByteSize(0), m_CurrentStackInfo(nullptr), m_CurrentPositionInArray(nullptr),
      m_StackInfo(kMemTempAlloc), m_PositionInArray(kMemTempAlloc), m_DidReadLastProperty(false)
{
    m_StackInfo.reserve(64);
    m_PositionInArray.reserve(64);
}

SafeBinaryRead::~SafeBinaryRead() = default;

CachedReader& SafeBinaryRead::Init(const TypeTreeIterator& storedRoot, long long basePosition, long long baseSize,
                                   TransferInstructionFlags flags, MemLabelId label)
{
    m_OldBaseType = storedRoot;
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
    if (m_CurrentStackInfo != nullptr)
        m_CurrentStackInfo->requestedTypeName = typeName;
}

bool SafeBinaryRead::IsOldVersion(int version) const
{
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
    return m_CurrentStackInfo != nullptr &&
           static_cast<std::int16_t>(m_CurrentStackInfo->type.GetNode().m_Version) == m_CurrentStackInfo->version;
}

void SafeBinaryRead::SetVersion(int version)
{
    if (m_CurrentStackInfo != nullptr)
        m_CurrentStackInfo->version = version;
}

void SafeBinaryRead::PushStack(const TypeTreeIterator& type, const char* typeName, std::int64_t position)
{
    SafeReadStackEntry entry;
    entry.type = type;
    entry.requestedTypeName = typeName;
    entry.bytePosition = position;
    entry.version = 1;
    entry.cachedBytePosition = position;
    entry.cachedIterator = type.Children();
    entry.ownsArrayEntry = false;
    m_StackInfo.push_back(entry);
    m_CurrentStackInfo = &m_StackInfo.back();
}

void SafeBinaryRead::PopStack()
{
    m_StackInfo.pop_back();
    m_CurrentStackInfo = m_StackInfo.empty() ? nullptr : &m_StackInfo.back();
}

bool SafeBinaryRead::MarkCorrupted(std::int64_t position, std::uint64_t size)
{
    m_Cache.OutOfBoundsError(position < 0 ? 0 : static_cast<std::size_t>(position), static_cast<std::size_t>(size));
    return false;
}

void SafeBinaryRead::ReadAt(std::int64_t position, void* destination, std::size_t size)
{
    const std::int64_t end = GetObjectEnd();
    if (m_Cache.OutOfBoundsRead() || position < m_BaseBytePosition || position > end ||
        static_cast<std::uint64_t>(end - position) < size)
    {
        MarkCorrupted(position, size);
        std::memset(destination, 0, size);
        return;
    }
    m_Cache.SetPosition(static_cast<std::size_t>(position));
    m_Cache.Read(destination, size);
}

std::int32_t SafeBinaryRead::ReadCount(std::int64_t position)
{
    std::int32_t count = 0;
    ReadAt(position, &count, sizeof(count));
    SwapEndianBytesIf(count, ConvertEndianess());
    return count;
}

std::int64_t SafeBinaryRead::SkipNode(const TypeTreeIterator& node, std::int64_t position)
{
    const std::int64_t end = GetObjectEnd();
    const TypeTreeNode& record = node.GetNode();
    if (NeedsWalk(record))
    {
        if (record.m_IsArray)
        {
            const std::int32_t count = ReadCount(position);
            if (m_Cache.OutOfBoundsRead())
                return end;
            if (count < 0)
            {
                MarkCorrupted(position, 4);
                return end;
            }
            position += 4;
            const TypeTreeIterator sizeNode = node.Children();
            const TypeTreeIterator element = sizeNode.IsNull() ? TypeTreeIterator() : sizeNode.Next();
            if (count > 0)
            {
                if (element.IsNull())
                {
                    MarkCorrupted(position, static_cast<std::uint64_t>(count));
                    return end;
                }
                position = SkipArrayElements(element, position, count);
            }
        }
        else
        {
            for (TypeTreeIterator child = node.Children(); !child.IsNull(); child = child.Next())
            {
                position = SkipNode(child, position);
                if (m_Cache.OutOfBoundsRead())
                    return end;
            }
        }
    }
    else
    {
        if (static_cast<std::int64_t>(record.m_ByteSize) > end - position)
        {
            MarkCorrupted(position, static_cast<std::uint64_t>(record.m_ByteSize));
            return end;
        }
        position += record.m_ByteSize;
    }
    if (record.m_MetaFlag & kAlignAfterMeta)
        position = (position + 3) & ~std::int64_t(3);
    if (position > end)
    {
        MarkCorrupted(position, 0);
        return end;
    }
    return position;
}

std::int64_t SafeBinaryRead::SkipArrayElements(const TypeTreeIterator& element, std::int64_t position,
                                               std::int64_t count)
{
    const std::int64_t end = GetObjectEnd();
    const TypeTreeNode& record = element.GetNode();
    if (!IsVariableElement(record))
    {
        const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(record.m_ByteSize);
        if (bytes > static_cast<std::uint64_t>(end - position))
        {
            MarkCorrupted(position, bytes);
            return end;
        }
        return position + static_cast<std::int64_t>(bytes);
    }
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

int SafeBinaryRead::BeginTransfer(const char* name, const char* typeName, SafeReadConverter** converter,
                                  bool allowTypeMismatch)
{
    if (converter != nullptr)
        *converter = nullptr;
    m_DidReadLastProperty = false;
    if (m_Cache.OutOfBoundsRead())
        return kNotFound;

    if (m_StackInfo.empty())
    {
        if (m_OldBaseType.IsNull())
            return kNotFound;
        if (m_BaseBytePosition < 0 || m_BaseByteSize < 0 || m_BaseByteSize > INT64_MAX - m_BaseBytePosition)
        {
            MarkCorrupted(m_BaseBytePosition, static_cast<std::uint64_t>(m_BaseByteSize));
            return kNotFound;
        }
        if (!TypeTreeNamesEqual(name, m_OldBaseType.Name()))
            ErrorString("name != m_OldBaseType.Name()");
        PushStack(m_OldBaseType, typeName, m_BaseBytePosition);
        return kMatchesType;
    }

    SafeReadStackEntry& parent = *m_CurrentStackInfo;
    TypeTreeIterator match;
    std::int64_t matchPosition = 0;

    // Fast search: from where the last lookup below this field ended.
    if (!parent.cachedIterator.IsNull())
    {
        std::int64_t position = parent.cachedBytePosition;
        for (TypeTreeIterator child = parent.cachedIterator; !child.IsNull(); child = child.Next())
        {
            if (TypeTreeNamesEqual(child.Name(), name))
            {
                match = child;
                matchPosition = position;
                break;
            }
            position = SkipNode(child, position);
            if (m_Cache.OutOfBoundsRead())
                return kNotFound;
        }
    }
    // Full search from the first child, old names included.
    if (match.IsNull())
    {
        const OldNames* oldNames =
            GetAllowNameConversions(GetGlobalAllowNameConversions(), parent.requestedTypeName, name);
        std::int64_t position = parent.bytePosition;
        for (TypeTreeIterator child = parent.type.Children(); !child.IsNull(); child = child.Next())
        {
            const char* storedName = child.Name();
            if (TypeTreeNamesEqual(storedName, name) || (oldNames != nullptr && oldNames->count(storedName) != 0))
            {
                match = child;
                matchPosition = position;
                break;
            }
            position = SkipNode(child, position);
            if (m_Cache.OutOfBoundsRead())
                return kNotFound;
        }
        if (match.IsNull())
            return kNotFound;
    }
    parent.cachedIterator = match;
    parent.cachedBytePosition = matchPosition;

    // An element of an open array: its own position from the element index.
    const TypeTreeNode& matched = match.GetNode();
    if (parent.type.GetNode().m_IsArray && parent.ownsArrayEntry && match != parent.type.Children())
    {
        SafeReadArrayEntry& array = *m_CurrentPositionInArray;
        const std::int32_t index = array.currentArrayPosition;
        if (IsVariableElement(matched))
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
                    return kNotFound;
            }
            array.cachedArrayPosition = index;
            array.cachedBytePosition = position;
            matchPosition = position;
        }
        else
            matchPosition += static_cast<std::int64_t>(index) * matched.m_ByteSize;
        ++array.currentArrayPosition;
    }

    PushStack(match, typeName, matchPosition);
    if (allowTypeMismatch || TypeTreeNamesEqual(typeName, match.Type()))
    {
        if (matched.m_ByteSize == -1)
            return kMatchesType;
        return (matched.m_MetaFlag & kAlignMetaBits) == 0 ? kFastPathMatchesType : kMatchesType;
    }
    if (converter != nullptr)
        *converter = FindConverter(match.Type(), typeName);
    return kNeedConversion;
}

void SafeBinaryRead::EndTransfer()
{
    PopStack();
    m_DidReadLastProperty = true;
}

bool SafeBinaryRead::BeginArrayTransfer(const char* name, const char* typeName, int& size)
{
    if (BeginTransfer(name, typeName, nullptr, false) == kNotFound)
        return false;
    SafeReadConverter* converter = nullptr;
    const int result =
        BeginTransfer(Plenx::CommonString::gLiteral_size, Plenx::CommonString::gLiteral_int, &converter, false);
    if (result != kNotFound)
    {
        if (result > 0)
        {
            std::int32_t stored = 0;
            ReadBasicValue(stored);
            size = stored;
        }
        else if (converter != nullptr)
            converter(&size, *this);
        EndTransfer();
    }
    SafeReadArrayEntry entry;
    entry.currentArrayPosition = 0;
    entry.cachedBytePosition = -1;
    entry.cachedArrayPosition = 0x7FFFFFFF;
    m_PositionInArray.push_back(entry);
    m_CurrentPositionInArray = &m_PositionInArray.back();
    m_CurrentStackInfo->ownsArrayEntry = true;
    return true;
}

void SafeBinaryRead::EndArrayTransfer()
{
    m_PositionInArray.pop_back();
    m_CurrentPositionInArray = m_PositionInArray.empty() ? nullptr : &m_PositionInArray.back();
    PopStack();
    m_DidReadLastProperty = true;
}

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
    if (count >= 0 && static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(elementSize) <=
                          static_cast<std::uint64_t>(left))
        return true;
    return MarkCorrupted(dataStart, static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(elementSize));
}

void SafeBinaryRead::TransferTypeless(unsigned* byteSize, const char* name, TransferMetaFlags)
{
    int size = 0;
    if (!BeginArrayTransfer(name, Plenx::CommonString::gLiteral_TypelessData, size))
    {
        *byteSize = 0;
        return;
    }
    const std::int64_t dataStart = m_CurrentStackInfo->bytePosition + 4;
    if (size < 0 || dataStart > GetObjectEnd() || size > GetObjectEnd() - dataStart)
    {
        MarkCorrupted(dataStart, static_cast<std::uint32_t>(size));
        size = 0;
    }
    m_TypelessDataPosition = dataStart;
    *byteSize = static_cast<unsigned>(size);
    EndArrayTransfer();
}

void SafeBinaryRead::TransferTypelessData(unsigned byteSize, void* data, int)
{
    if (byteSize == 0 || data == nullptr)
        return;
    ReadAt(m_TypelessDataPosition, data, byteSize);
}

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

void SafeBinaryRead::RegisterConverter(const char* storedType, const char* requestedType, SafeReadConverter* converter)
{
    if (s_Converters.IsNull())
        s_Converters.Initialize();
    s_Converters->converters[ConverterKey(storedType, requestedType)] = converter;
}

SafeReadConverter* SafeBinaryRead::FindConverter(const char* storedType, const char* requestedType)
{
    if (s_Converters.IsNull())
        return nullptr;
    const auto found = s_Converters->converters.find(ConverterKey(storedType, requestedType));
    return found != s_Converters->converters.end() ? found->second : nullptr;
}
