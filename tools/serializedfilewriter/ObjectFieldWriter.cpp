/*
 * Rewrites a live object's serialized bytes field by field. The object is first streamed out to
 * get its current bytes and its type tree. A FieldEncoder then walks the tree in step with those
 * bytes, copying each field the description leaves out and encoding each field it gives. The new
 * bytes are read back into the object. The encoder keeps one read position into the defaults, and
 * encoding a replaced field first skips that field's default bytes, so the position stays in line
 * with the tree. Nothing is read back until the whole walk succeeds and every default byte has
 * been consumed.
 */
#include "tools/serializedfilewriter/ObjectFieldWriter.h"

#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/RTTI.h"
#include "runtime/serialize/SerializationFlags.h"
#include "runtime/serialize/TypeTree.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/utilities/Format.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// A node with no children carries its bytes directly: a scalar, or a structure without fields.
bool IsLeaf(const TypeTreeIterator& it)
{
    return it.Children().IsNull();
}

bool IsReference(const TypeTreeIterator& it)
{
    // A prefix match on the type name, so every reference type, whatever it points to, is caught
    // here.
    return std::strncmp(it.Type(), "PPtr<", 5) == 0;
}

// A container node ("string", "vector", "map") whose one child holds the elements.
TypeTreeIterator SingleArrayChild(const TypeTreeIterator& it)
{
    // Null unless there is exactly one child and that child is flagged as an array. A string node
    // therefore yields its character array, and list or text values can be routed to it.
    const TypeTreeIterator child = it.Children();
    if (child.IsNull() || !child.Next().IsNull() || !child.GetNode().m_IsArray)
        return TypeTreeIterator();
    return child;
}

// Used only to choose the range check: names starting "UInt" or "unsigned", and "FileSize", are
// unsigned, and every other integer type is signed.
bool IsUnsignedType(const char* type)
{
    return std::strncmp(type, "UInt", 4) == 0 || std::strncmp(type, "unsigned", 8) == 0 ||
           std::strcmp(type, "FileSize") == 0;
}

// Used only in error messages; the final return covers a kind outside the switch.
const char* KindName(ManifestValue::Kind kind)
{
    switch (kind)
    {
    case ManifestValue::kNumber: return "a number";
    case ManifestValue::kText: return "a text";
    case ManifestValue::kBoolean: return "a boolean";
    case ManifestValue::kNull: return "null";
    case ManifestValue::kReference: return "a reference";
    case ManifestValue::kStructure: return "a structure";
    case ManifestValue::kList: return "an array";
    }
    return "a value";
}

// Walks the type tree over the object's current bytes (the defaults) and writes the new
// bytes: a field without a value is copied, a field with one is encoded from it. Where
// there are no defaults (the elements of an array given anew) fields without a value are
// zero.
class FieldEncoder
{
public:
    // The encoder keeps references to the defaults, the file path and the error string, so all
    // three must outlive it; errors go straight into the caller's string.
    FieldEncoder(const dynamic_array<std::uint8_t>& defaults, const char* className, const core::string& filePath,
                 core::string& error)
        : m_Defaults(defaults), m_ClassName(className), m_FilePath(filePath), m_Error(error)
    {
    }

    bool Walk(const TypeTreeIterator& it, const ManifestValue* value, std::vector<std::uint8_t>* out,
              const core::string& path);
    // The class's root: its fields, also for a class without any.
    bool WalkRoot(const TypeTreeIterator& root, const ManifestValue& fields, std::vector<std::uint8_t>* out)
    {
        return EncodeMembers(root, fields, out, core::string());
    }
    // Checked after a successful walk: leftover default bytes mean the tree described less than
    // the stream held.
    bool AtEndOfDefaults() const { return m_In == m_Defaults.size(); }

private:
    // Only the first error is kept, so the message from the deepest failure survives as the
    // recursion unwinds.
    bool Fail(int line, const core::string& message)
    {
        if (m_Error.empty())
            m_Error = Format("line %d: %s", line, message.c_str());
        return false;
    }
    bool LayoutFault()
    {
        if (m_Error.empty())
            m_Error = Format("the bytes of %s do not follow its own layout", m_ClassName);
        return false;
    }
    // n bytes of the defaults (zeros without defaults) appended to out when it is set.
    bool TakeDefault(std::size_t n, std::vector<std::uint8_t>* out)
    {
        // Without defaults (inside a replaced field or a new array element), a field that has no
        // value is zero-filled.
        if (!m_HasDefaults)
        {
            if (out != nullptr)
                out->insert(out->end(), n, 0);
            return true;
        }
        // Align clamps m_In to the size, so this subtraction cannot wrap. Example: with 10 default
        // bytes left and n = 12, the result is a layout fault.
        if (m_Defaults.size() - m_In < n)
            return LayoutFault();
        if (out != nullptr)
            out->insert(out->end(), m_Defaults.data() + m_In, m_Defaults.data() + m_In + n);
        m_In += n;
        return true;
    }
    static void Append(std::vector<std::uint8_t>* out, const void* bytes, std::size_t n)
    {
        if (out != nullptr)
            out->insert(out->end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + n);
    }
    void Align(std::vector<std::uint8_t>* out)
    {
        // Both the read position and the output are rounded up to a multiple of four. Example:
        // m_In 13 becomes 16, clamped to the size when the defaults end sooner, and an output of 6
        // bytes gets two zeros.
        if (m_HasDefaults)
            m_In = std::min<std::size_t>((m_In + 3) & ~std::size_t(3), m_Defaults.size());
        if (out != nullptr)
            while (out->size() % 4 != 0)
                out->push_back(0);
    }

    bool Copy(const TypeTreeIterator& it, std::vector<std::uint8_t>* out, const core::string& path);
    bool Encode(const TypeTreeIterator& it, const ManifestValue& value, std::vector<std::uint8_t>* out,
                const core::string& path);
    bool EncodeMembers(const TypeTreeIterator& it, const ManifestValue& value, std::vector<std::uint8_t>* out,
                       const core::string& path);
    bool EncodeScalar(const TypeTreeIterator& it, const ManifestValue& value, std::vector<std::uint8_t>* out,
                      const core::string& path);
    bool EncodeReference(const TypeTreeIterator& it, const ManifestValue& value, std::vector<std::uint8_t>* out,
                         const core::string& path);

    const dynamic_array<std::uint8_t>& m_Defaults;
    const char* m_ClassName;
    // The read position in m_Defaults; it only moves while m_HasDefaults is set.
    std::size_t m_In = 0;
    // Cleared while a value replaces a field, so nested fields without a value become zeros
    // instead of being read from bytes already skipped.
    bool m_HasDefaults = true;
    const core::string& m_FilePath;
    core::string& m_Error;
};

bool FieldEncoder::Walk(const TypeTreeIterator& it, const ManifestValue* value, std::vector<std::uint8_t>* out,
                        const core::string& path)
{
    const TypeTreeNode& node = it.GetNode();
    bool ok;
    const TypeTreeIterator container = SingleArrayChild(it);
    // There are four cases. With no value, the defaults are copied. A structure value on a plain
    // composite sets its members one by one, keeping the defaults of the rest. A list or text on a
    // container goes down to its array child. Anything else replaces the whole field.
    if (value == nullptr)
        ok = Copy(it, out, path);
    else if (!IsLeaf(it) && !node.m_IsArray && !IsReference(it) && value->kind == ManifestValue::kStructure)
        ok = EncodeMembers(it, *value, out, path);
    else if (!node.m_IsArray && !container.IsNull() &&
             (value->kind == ManifestValue::kList || value->kind == ManifestValue::kText))
        ok = Walk(container, value, out, path);
    else
    {
        // The value replaces the whole field: its default bytes are passed over.
        if (m_HasDefaults && !Copy(it, nullptr, path))
            return false;
        // Encode runs with defaults off because the field's defaults were just skipped. The flag
        // is restored so that sibling fields still read theirs.
        const bool hadDefaults = m_HasDefaults;
        m_HasDefaults = false;
        ok = Encode(it, *value, out, path);
        m_HasDefaults = hadDefaults;
    }
    if (!ok)
        return false;
    // Alignment follows copied and encoded fields alike, keeping the output and the read position
    // on the same four-byte boundaries as the original stream.
    if (node.m_MetaFlag & kAlignAfterMeta)
        Align(out);
    return true;
}

bool FieldEncoder::Copy(const TypeTreeIterator& it, std::vector<std::uint8_t>* out, const core::string& path)
{
    const TypeTreeNode& node = it.GetNode();
    if (node.m_IsArray)
    {
        // An array's first child is its size and its second child is the element layout.
        const TypeTreeIterator size = it.Children();
        const TypeTreeIterator element = size.IsNull() ? TypeTreeIterator() : size.Next();
        if (element.IsNull())
            return LayoutFault();
        std::int32_t count = 0;
        // Without defaults the count stays 0, so an array inside a new element is written empty. A
        // negative stored count is treated as a layout fault.
        if (m_HasDefaults)
        {
            if (m_Defaults.size() - m_In < 4)
                return LayoutFault();
            std::memcpy(&count, m_Defaults.data() + m_In, 4);
            if (count < 0)
                return LayoutFault();
            m_In += 4;
        }
        Append(out, &count, 4);
        // Each element goes through Walk with no value, so the element's own alignment flags are
        // honoured.
        for (std::int32_t i = 0; i < count; ++i)
            if (!Walk(element, nullptr, out, path))
                return false;
        return true;
    }
    if (IsLeaf(it))
    {
        // A structure without fields is a leaf of no bytes.
        if (node.m_ByteSize < 0)
            return LayoutFault();
        return TakeDefault(static_cast<std::size_t>(node.m_ByteSize), out);
    }
    // A composite is copied child by child, in tree order.
    for (TypeTreeIterator child = it.Children(); !child.IsNull(); child = child.Next())
        if (!Walk(child, nullptr, out, path + "." + child.Name()))
            return false;
    return true;
}

bool FieldEncoder::EncodeMembers(const TypeTreeIterator& it, const ManifestValue& value, std::vector<std::uint8_t>* out,
                                 const core::string& path)
{
    // Every member named in the description is checked against this node's children before any
    // bytes are written. A misspelled name therefore fails at its own line.
    for (const ManifestValue& member : value.children)
    {
        bool known = false;
        for (TypeTreeIterator child = it.Children(); !child.IsNull() && !known; child = child.Next())
            known = member.name == child.Name();
        if (!known)
            return Fail(member.line, path.empty() ? Format("%s has no field '%s'", m_ClassName, member.name.c_str())
                                                  : Format("'%s' has no member '%s'", path.c_str(), member.name.c_str()));
    }
    // Children are walked in tree order, not description order, because the bytes must follow the
    // layout. Children absent from the description get a null value and are copied.
    for (TypeTreeIterator child = it.Children(); !child.IsNull(); child = child.Next())
    {
        // At the root the path is just the field name; deeper down it becomes a dotted path such
        // as "m_Data.x".
        const core::string childPath = path.empty() ? core::string(child.Name()) : path + "." + child.Name();
        if (!Walk(child, value.FindMember(child.Name()), out, childPath))
            return false;
    }
    return true;
}

bool FieldEncoder::Encode(const TypeTreeIterator& it, const ManifestValue& value, std::vector<std::uint8_t>* out,
                          const core::string& path)
{
    const TypeTreeNode& node = it.GetNode();
    // References are handled first, because a reference node is a composite that still gets its
    // own encoding.
    if (IsReference(it))
        return EncodeReference(it, value, out, path);
    if (node.m_IsArray)
    {
        const TypeTreeIterator size = it.Children();
        const TypeTreeIterator element = size.IsNull() ? TypeTreeIterator() : size.Next();
        if (element.IsNull())
            return LayoutFault();
        // Text on an array of one-byte leaves is written as a four-byte count followed by the raw
        // characters, with no terminator. Example: "abc" gives count 3 and then three bytes.
        if (value.kind == ManifestValue::kText && IsLeaf(element) && element.GetNode().m_ByteSize == 1)
        {
            const std::int32_t count = static_cast<std::int32_t>(value.text.size());
            Append(out, &count, 4);
            Append(out, value.text.c_str(), value.text.size());
            return true;
        }
        if (value.kind != ManifestValue::kList)
            return Fail(value.line, Format("'%s' is an array, not %s", path.c_str(), KindName(value.kind)));
        // Elements are walked with defaults off, so any member an element omits becomes zero. Each
        // element's path reads like "m_List[2]".
        const std::int32_t count = static_cast<std::int32_t>(value.children.size());
        Append(out, &count, 4);
        for (std::size_t i = 0; i < value.children.size(); ++i)
            if (!Walk(element, &value.children[i], out, Format("%s[%zu]", path.c_str(), i)))
                return false;
        return true;
    }
    if (IsLeaf(it))
        return EncodeScalar(it, value, out, path);
    // A container only gets here with a value that is neither a list nor text, because Walk sends
    // those two kinds to the array child.
    if (!SingleArrayChild(it).IsNull())
        return Fail(value.line, Format("'%s' is %s (%s), not %s", path.c_str(),
                                       std::strcmp(it.Type(), "string") == 0 ? "a text" : "an array", it.Type(),
                                       KindName(value.kind)));
    if (value.kind != ManifestValue::kStructure)
        return Fail(value.line, Format("'%s' is a structure (%s), not %s", path.c_str(), it.Type(), KindName(value.kind)));
    return EncodeMembers(it, value, out, path);
}

bool FieldEncoder::EncodeReference(const TypeTreeIterator& it, const ManifestValue& value,
                                   std::vector<std::uint8_t>* out, const core::string& path)
{
    int instanceID = 0;
    // A reference with no file text names the writer's own file. The pair of file and local
    // identifier is turned into an instance ID by the persistent manager, and a null reference
    // writes all zeros.
    if (value.kind == ManifestValue::kReference)
        instanceID = GetPersistentManager().GetInstanceIDFromPathAndFileID(
            value.text.empty() ? m_FilePath : value.text, value.localIdentifier);
    else if (value.kind != ManifestValue::kNull)
        return Fail(value.line, Format("'%s' is a reference (%s), not %s", path.c_str(), it.Type(), KindName(value.kind)));
    // The in-memory form: the instance ID in the file index, the local identifier 0.
    for (TypeTreeIterator child = it.Children(); !child.IsNull(); child = child.Next())
    {
        // Every child must be a leaf of 1 to 8 bytes. Only a four-byte child named m_FileID
        // receives the ID; every other child is written as zeros without reading defaults, which
        // Walk has already skipped.
        const std::int32_t size = child.GetNode().m_ByteSize;
        if (!IsLeaf(child) || size <= 0 || size > 8)
            return LayoutFault();
        std::uint8_t bytes[8] = {};
        if (std::strcmp(child.Name(), "m_FileID") == 0 && size == 4)
            std::memcpy(bytes, &instanceID, 4);
        Append(out, bytes, static_cast<std::size_t>(size));
        if (child.GetNode().m_MetaFlag & kAlignAfterMeta)
            Align(out);
    }
    return true;
}

bool FieldEncoder::EncodeScalar(const TypeTreeIterator& it, const ManifestValue& value, std::vector<std::uint8_t>* out,
                                const core::string& path)
{
    const char* type = it.Type();
    const std::int32_t size = it.GetNode().m_ByteSize;
    // Float and double are recognised by both name and size; any other leaf is treated as an
    // integer.
    const bool isFloat = std::strcmp(type, "float") == 0 && size == 4;
    const bool isDouble = std::strcmp(type, "double") == 0 && size == 8;
    if (isFloat || isDouble)
    {
        if (value.kind != ManifestValue::kNumber)
            return Fail(value.line, Format("'%s' is a number (%s), not %s", path.c_str(), type, KindName(value.kind)));
        // errno is cleared so that only this call's range error is seen.
        errno = 0;
        char* end = nullptr;
        const double number = std::strtod(value.text.c_str(), &end);
        // A literal beyond the double range reads as infinity; only an infinity written as such
        // is taken.
        const bool overflow = errno == ERANGE && std::isinf(number);
        // The whole text must be consumed, so "1.5f" stops at 'f' and fails. A finite value beyond
        // the float maximum, such as 1e39, fails for a float field instead of becoming infinity.
        // Underflow to zero is accepted, because only an infinite result counts as overflow.
        if (*end != '\0' || overflow ||
            (isFloat && std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max()))
            return Fail(value.line, Format("%s does not fit '%s' (%s)", value.text.c_str(), path.c_str(), type));
        if (isFloat)
        {
            const float narrow = static_cast<float>(number);
            Append(out, &narrow, 4);
        }
        else
            Append(out, &number, 8);
        return true;
    }
    // Only 1, 2, 4 and 8 byte integers are encoded; any other size is a layout fault.
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return LayoutFault();

    // Integers, booleans among them.
    std::uint64_t bits = 0;
    // A boolean is accepted for any integer type and written as 1 or 0. A number is refused for a
    // bool field.
    if (value.kind == ManifestValue::kBoolean)
        bits = value.boolean ? 1 : 0;
    else if (value.kind == ManifestValue::kNumber && std::strcmp(type, "bool") != 0)
    {
        const char* text = value.text.c_str();
        // The sign is taken off by hand and the digits are parsed as unsigned, so the full 64-bit
        // range can be checked. A 0x prefix selects base 16; for example "-0x80" gives magnitude
        // 128 with negative set.
        const bool negative = text[0] == '-';
        const char* digits = text + (negative || text[0] == '+' ? 1 : 0);
        const int base = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') ? 16 : 10;
        errno = 0;
        char* end = nullptr;
        const std::uint64_t magnitude = std::strtoull(digits, &end, base);
        const int bitCount = size * 8;
        // Example: for a one-byte field, unsignedMax is 255 and signedMax is 127.
        const std::uint64_t unsignedMax = bitCount == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bitCount) - 1;
        const std::uint64_t signedMax = unsignedMax >> 1;
        const bool isUnsigned = IsUnsignedType(type);
        // At least one digit is required, the text must end after them, and a second sign such as
        // "+-5" is refused; errno catches magnitudes above 64 bits.
        bool fits = errno == 0 && end != digits && *end == '\0' && digits[0] != '-' && digits[0] != '+';
        // An unsigned field takes a minus sign only on zero, so "-0" fits. A signed field allows
        // one more on the negative side: a one-byte signed field takes -128 but not 128.
        if (fits && isUnsigned)
            fits = !negative || magnitude == 0 ? magnitude <= unsignedMax : false;
        else if (fits)
            fits = negative ? magnitude <= signedMax + 1 : magnitude <= signedMax;
        if (!fits)
            return Fail(value.line, Format("%s does not fit '%s' (%s)", text, path.c_str(), type));
        // Negatives become two's complement in 64 bits; for example, -1 is all ones.
        bits = negative ? ~magnitude + 1 : magnitude;
    }
    else
        return Fail(value.line, Format("'%s' is %s (%s), not %s", path.c_str(),
                                       std::strcmp(type, "bool") == 0 ? "a boolean" : "a number", type,
                                       KindName(value.kind)));
    // Little-endian: the low bytes of the value.
    std::uint8_t bytes[8];
    // The range check guarantees that the high bytes dropped here are only sign copies or zeros;
    // for example, -1 in a byte field gives 0xFF.
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    Append(out, bytes, static_cast<std::size_t>(size));
    return true;
}
} // namespace

bool ObjectFieldWriter::Apply(Object& object, const ManifestValue& fields, core::string& error) const
{
    error.clear();
    // An empty description returns early, before the object is streamed at all.
    if (fields.children.empty())
        return true;
    // The tree and the bytes come from the same object with the same flags, so the walk can follow
    // the bytes field by field.
    TypeTree tree(kMemTempAlloc);
    GenerateTypeTree(object, tree, kNoTransferInstructionFlags);
    dynamic_array<std::uint8_t> defaults(kMemTempAlloc);
    WriteObjectToVector(object, defaults, kNoTransferInstructionFlags);

    std::vector<std::uint8_t> bytes;
    bytes.reserve(defaults.size());
    const char* className = object.GetType()->GetName();
    FieldEncoder encoder(defaults, className, m_FilePath, error);
    if (!encoder.WalkRoot(tree.Root(), fields, &bytes))
    {
        // A layout fault carries no line number, so it takes the line of the whole description.
        if (error.compare(0, 5, "line ") != 0)
            error = Format("line %d: %s", fields.line, error.c_str());
        return false;
    }
    // The walk succeeded but left default bytes unread, which means the tree covered less than the
    // stream held.
    if (!encoder.AtEndOfDefaults())
    {
        error = Format("line %d: the bytes of %s do not follow its own layout", fields.line, className);
        return false;
    }
    dynamic_array<std::uint8_t> buffer(kMemTempAlloc);
    buffer.assign(bytes.data(), bytes.data() + bytes.size());
    // This is the only step that changes the object, and it is reached only after every check has
    // passed.
    ReadObjectFromVector(object, buffer, kNoTransferInstructionFlags);
    return true;
}
