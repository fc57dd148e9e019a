/*
 * Parses and writes the XML property-list form of a flat dictionary, and reads and writes such
 * files. Parse drives a Reader cursor: it expects <plist> then <dict>, and ParseDictionary
 * alternates key and value tags. Integers, reals, booleans and strings become typed
 * PropertyListValue entries, and any other element is captured verbatim as an opaque slice. Write
 * emits the same form, escaping text and pasting opaque text back unchanged, so reading then
 * writing keeps unknown entries. Read loads a whole regular file of at most kMaxFileSize bytes
 * before parsing; WriteFile writes a temporary file, syncs it and renames it over the target.
 */
#include "platform/foundation/PropertyList.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

PropertyListValue PropertyListValue::Boolean(bool value)
{
    PropertyListValue result;
    // 'c' marks a boolean; Write turns any number with this code into <true/> or <false/> by
    // whether integer is zero.
    result.typeCode = 'c';
    result.integer = value ? 1 : 0;
    return result;
}

PropertyListValue PropertyListValue::Int32(std::int32_t value)
{
    PropertyListValue result;
    result.typeCode = 'i';
    result.integer = value;
    return result;
}

PropertyListValue PropertyListValue::Int64(std::int64_t value)
{
    PropertyListValue result;
    result.typeCode = 'q';
    result.integer = value;
    return result;
}

PropertyListValue PropertyListValue::Float(float value)
{
    PropertyListValue result;
    result.typeCode = 'f';
    result.real = value;
    return result;
}

PropertyListValue PropertyListValue::Double(double value)
{
    PropertyListValue result;
    result.typeCode = 'd';
    result.real = value;
    return result;
}

PropertyListValue PropertyListValue::String(const core::string& value)
{
    PropertyListValue result;
    result.kind = kString;
    // IsString and Write go by kind, not by this code.
    result.typeCode = '@';
    result.text = value;
    return result;
}

PropertyListValue PropertyListValue::Opaque(const core::string& element)
{
    PropertyListValue result;
    result.kind = kOpaque;
    // An opaque value carries no type code; its text is the element as read, tags included.
    result.typeCode = '\0';
    result.text = element;
    return result;
}

bool PropertyListValue::IsInteger() const
{
    // strchr also finds the terminating NUL of its set, so a '\0' code would otherwise count as an
    // integer; the last test excludes it. The real codes 'f' and 'd' are not in the set.
    return kind == kNumber && std::strchr("cCsSiIlLqQ", typeCode) != nullptr && typeCode != '\0';
}

bool operator==(const PropertyListValue& a, const PropertyListValue& b)
{
    // NaN never equals itself, so two NaNs are treated as equal here; every field is compared,
    // text and integer included, whatever the kind.
    return a.kind == b.kind && a.typeCode == b.typeCode && a.integer == b.integer &&
           (a.real == b.real || (std::isnan(a.real) && std::isnan(b.real))) && a.text == b.text;
}

namespace
{
typedef std::string_view Text;

// Output goes only between tags, so only &, < and > are escaped; quotes are copied as they are.
void AppendEscaped(core::string& out, const core::string& text)
{
    for (char c : text)
    {
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out.push_back(c); break;
        }
    }
}

// Appends the UTF-8 form of a character reference's code point; false when it is none.
bool AppendCodePoint(core::string& out, unsigned long code)
{
    // Zero, values past U+10FFFF and the UTF-16 surrogate range are refused, and the whole text
    // then fails to unescape.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    char bytes[4];
    int count = 0;
    if (code < 0x80)
        bytes[count++] = static_cast<char>(code);
    else if (code < 0x800)
    {
        // Example: 0xE9 is below 0x800, so it becomes 0xC0|3 = 0xC3 followed by 0x80|0x29 = 0xA9.
        bytes[count++] = static_cast<char>(0xC0 | (code >> 6));
        bytes[count++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        bytes[count++] = static_cast<char>(0xE0 | (code >> 12));
        bytes[count++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes[count++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    else
    {
        bytes[count++] = static_cast<char>(0xF0 | (code >> 18));
        bytes[count++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        bytes[count++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes[count++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    out.append(bytes, static_cast<std::size_t>(count));
    return true;
}

bool Unescape(Text text, core::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '&')
        {
            out.push_back(text[i]);
            continue;
        }
        // A '&' with no later ';' makes the text malformed; everything between the two is the
        // entity name.
        const std::size_t end = text.find(';', i);
        if (end == Text::npos)
            return false;
        const Text entity = text.substr(i + 1, end - i - 1);
        if (entity == "amp")
            out.push_back('&');
        else if (entity == "lt")
            out.push_back('<');
        else if (entity == "gt")
            out.push_back('>');
        else if (entity == "quot")
            out.push_back('"');
        else if (entity == "apos")
            out.push_back('\'');
        else if (entity.size() > 1 && entity.size() < 10 && entity[0] == '#')
        {
            // A numeric reference needs at least one character after '#' and fewer than ten in
            // all, which bounds the digits to eight. Example: "#x41" gives hex digits "41", code
            // 65 and the byte 'A'; with "#x" nothing is left to parse, strtoul yields 0 and
            // AppendCodePoint refuses it.
            const core::string digits(entity.data() + 1, entity.size() - 1);
            const bool hex = digits[0] == 'x' || digits[0] == 'X';
            char* stop = nullptr;
            const unsigned long code = std::strtoul(digits.c_str() + (hex ? 1 : 0), &stop, hex ? 16 : 10);
            // Any character strtoul did not consume, as in "#12a", fails the text.
            if (*stop != '\0' || !AppendCodePoint(out, code))
                return false;
        }
        else
            return false;
        // Set to the ';' so that the loop's increment resumes just after the entity.
        i = end;
    }
    return true;
}

// A cursor over the XML text that knows only what property lists use: elements, empty
// elements, text, the declaration and comments.
class Reader
{
public:
    // The cursor only views the text, so the caller's buffer must outlive the Reader.
    explicit Reader(Text text) : m_Text(text) {}

    // Skips white space, the declaration, document-type lines and comments.
    void SkipMisc()
    {
        // Repeats because white space, declarations and comments may follow one another in any
        // order; an unterminated one runs the cursor to the end of the text.
        for (;;)
        {
            // The NUL test is needed because strchr matches the terminator of its set.
            while (m_Position < m_Text.size() && std::strchr(" \t\r\n", m_Text[m_Position]) != nullptr &&
                   m_Text[m_Position] != '\0')
                ++m_Position;
            if (StartsWith("<?"))
                SkipPast("?>");
            else if (StartsWith("<!--"))
                SkipPast("-->");
            else if (StartsWith("<!"))
                SkipPast(">");
            else
                return;
        }
    }

    // Reads "<name>", "<name/>" or "</name>" (attributes ignored).
    bool ReadTag(core::string& name, bool& closing, bool& empty)
    {
        SkipMisc();
        // Fails at the end of the text or on anything but a tag, such as stray text between
        // entries.
        if (m_Position >= m_Text.size() || m_Text[m_Position] != '<')
            return false;
        const std::size_t end = m_Text.find('>', m_Position);
        if (end == Text::npos)
            return false;
        Text inside = m_Text.substr(m_Position + 1, end - m_Position - 1);
        m_Position = end + 1;
        // Example: "</dict>" gives "dict" and closing, "<true/>" gives "true" and empty, and
        // "<plist version=\"1.0\">" gives "plist", with the attribute cut off at the first white
        // space.
        closing = !inside.empty() && inside[0] == '/';
        if (closing)
            inside.remove_prefix(1);
        empty = !inside.empty() && inside.back() == '/';
        if (empty)
            inside.remove_suffix(1);
        const std::size_t nameEnd = inside.find_first_of(" \t\r\n");
        inside = inside.substr(0, nameEnd);
        name.assign(inside.data(), inside.size());
        // An empty name, as in "<>" or "</>", is a failure.
        return !name.empty();
    }

    // The raw text up to "</name>", consumed with the closing tag.
    bool ReadTextUntilClose(const core::string& name, Text& out)
    {
        core::string close("</");
        close += name;
        close += ">";
        // The first matching close wins and nesting is not tracked, so this suits only elements
        // that hold text.
        const std::size_t end = m_Text.find(Text(close.c_str(), close.size()), m_Position);
        if (end == Text::npos)
            return false;
        out = m_Text.substr(m_Position, end - m_Position);
        // The cursor moves past the closing tag, so the next read starts after it.
        m_Position = end + close.size();
        return true;
    }

    std::size_t Position() const { return m_Position; }
    // Used with a Position taken before an element to cut out that element's text whole.
    Text Slice(std::size_t begin, std::size_t end) const { return m_Text.substr(begin, end - begin); }

    // Skips an element whose opening tag was read, nested ones included. Each closing tag
    // must close the element opened last: such an element is written back as it was read,
    // and must then read back the same.
    bool SkipElement(const core::string& name)
    {
        // A stack of open element names, starting with the one the caller opened. Example: after
        // <array>, a <dict/> leaves the stack as it is, <string> pushes, </string> pops, and
        // </array> empties it and ends the loop.
        std::vector<core::string> open(1, name);
        while (!open.empty())
        {
            const std::size_t next = m_Text.find('<', m_Position);
            if (next == Text::npos)
                return false;
            m_Position = next;
            // Comments may contain '<' and unbalanced tag text, so they are stepped over before a
            // tag is read.
            if (StartsWith("<!--"))
            {
                SkipPast("-->");
                continue;
            }
            core::string tag;
            bool closing = false;
            bool empty = false;
            if (!ReadTag(tag, closing, empty))
                return false;
            // An empty element opens and closes at once, so it leaves the stack unchanged.
            if (empty)
                continue;
            if (!closing)
                open.push_back(tag);
            else if (tag != open.back())
                return false;
            else
                open.pop_back();
        }
        return true;
    }

private:
    bool StartsWith(const char* prefix) const
    {
        // substr clamps at the end of the text, so a prefix cut short by the end fails to match.
        return m_Text.substr(m_Position, std::strlen(prefix)) == prefix;
    }
    void SkipPast(const char* marker)
    {
        const std::size_t end = m_Text.find(marker, m_Position);
        // A missing marker moves the cursor to the end, where later reads fail.
        m_Position = end == Text::npos ? m_Text.size() : end + std::strlen(marker);
    }

    Text m_Text;
    std::size_t m_Position = 0;
};

bool ParseInteger(const core::string& text, std::int64_t& out)
{
    // errno is cleared first, since strtoll sets ERANGE on overflow but never clears it.
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    // Trailing white space is allowed, as is the leading white space strtoll skips. Example: "
    // 42\n" reads 42, while "42a" and the empty text fail.
    while (end != nullptr && (*end == ' ' || *end == '\n' || *end == '\t' || *end == '\r'))
        ++end;
    return errno == 0 && end != text.c_str() && *end == '\0';
}

bool ParseReal(const core::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    while (end != nullptr && (*end == ' ' || *end == '\n' || *end == '\t' || *end == '\r'))
        ++end;
    // An empty text, or one that starts with no number, fails because nothing was consumed.
    return end != text.c_str() && *end == '\0';
}

bool ParseDictionary(Reader& reader, PropertyListDictionary& out)
{
    core::string tag;
    bool closing = false;
    bool empty = false;
    for (;;)
    {
        // Each pass reads one <key> and the value after it; the dictionary's own closing tag ends
        // the loop.
        if (!reader.ReadTag(tag, closing, empty))
            return false;
        if (closing && tag == "dict")
            return true;
        // Anything but a key here, including a closing tag of another name, fails the whole list.
        if (closing || tag != "key")
            return false;
        Text keyText;
        core::string key;
        // <key/> gives the empty key.
        if (empty)
            key.clear();
        else if (!reader.ReadTextUntilClose(tag, keyText) || !Unescape(keyText, key))
            return false;

        // Skipped first so that valueStart points at the value's '<', not at the white space
        // before it.
        reader.SkipMisc();
        const std::size_t valueStart = reader.Position();
        if (!reader.ReadTag(tag, closing, empty) || closing)
            return false;
        if (tag == "true" || tag == "false")
        {
            if (!empty)
            {
                Text ignored;
                if (!reader.ReadTextUntilClose(tag, ignored))
                    return false;
            }
            // A later entry with the same key replaces an earlier one; text inside
            // <true>...</true> is read past and ignored.
            out[key] = PropertyListValue::Boolean(tag == "true");
            continue;
        }
        if (tag == "integer" || tag == "real" || tag == "string")
        {
            core::string value;
            Text raw;
            // An empty <string/> yields an empty text, while an empty <integer/> or <real/> then
            // fails to parse as a number.
            if (!empty && (!reader.ReadTextUntilClose(tag, raw) || !Unescape(raw, value)))
                return false;
            if (tag == "string")
                out[key] = PropertyListValue::String(value);
            else if (tag == "integer")
            {
                std::int64_t number = 0;
                if (!ParseInteger(value, number))
                    return false;
                // Every integer is stored as 64-bit and every real as a double, whatever type code
                // the value was written from.
                out[key] = PropertyListValue::Int64(number);
            }
            else
            {
                double number = 0;
                if (!ParseReal(value, number))
                    return false;
                out[key] = PropertyListValue::Double(number);
            }
            continue;
        }
        // Arrays, dictionaries, data and dates: not of the player's kinds, but the file's
        // all the same, so kept as written.
        if (!empty && !reader.SkipElement(tag))
            return false;
        // The slice runs from the value's opening tag to just past its close and is written back
        // verbatim by Write; for an empty element such as <array/> it is just that tag.
        const Text element = reader.Slice(valueStart, reader.Position());
        out[key] = PropertyListValue::Opaque(core::string(element.data(), element.size()));
    }
}
} // namespace

namespace PropertyList
{
bool Parse(const char* text, std::size_t length, const char* sourceName, PropertyListDictionary& out)
{
    // Cleared first so that a failure leaves no partial entries.
    out.clear();
    Reader reader(Text(text, length));
    core::string tag;
    bool closing = false;
    bool empty = false;
    // The <plist> must have content, and its attributes are ignored. A <dict/> at the top parses
    // as an empty dictionary, and nothing after the dictionary's closing tag is read.
    bool ok = reader.ReadTag(tag, closing, empty) && !closing && tag == "plist" && !empty;
    if (ok)
        ok = reader.ReadTag(tag, closing, empty) && !closing && tag == "dict";
    if (ok && !empty)
        ok = ParseDictionary(reader, out);
    if (!ok)
    {
        out.clear();
        ErrorString(Format("The property list %s is not a dictionary in the XML form; it is ignored.", sourceName));
    }
    return ok;
}

core::string Write(const PropertyListDictionary& dictionary)
{
    // The header is fixed, and entries follow in the map's key order, so the output does not
    // depend on insertion order.
    core::string out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n");
    for (const auto& [key, value] : dictionary)
    {
        out += "\t<key>";
        AppendEscaped(out, key);
        out += "</key>\n\t";
        // Kind is tested before the type code, so an opaque or text value never takes a number
        // branch; opaque text is pasted unescaped because it is XML as it was read.
        if (value.kind == PropertyListValue::kOpaque)
        {
            out += value.text;
            out += "\n";
        }
        else if (value.kind == PropertyListValue::kString)
        {
            out += "<string>";
            AppendEscaped(out, value.text);
            out += "</string>\n";
        }
        else if (value.typeCode == 'c')
            out += value.integer != 0 ? "<true/>\n" : "<false/>\n";
        else if (value.IsReal())
        {
            // Enough digits that a double reads back as the same bits.
            out += Format("<real>%.17g</real>\n", value.real);
        }
        else
            out += Format("<integer>%" PRId64 "</integer>\n", value.integer);
    }
    out += "</dict>\n</plist>\n";
    return out;
}

ReadResult Read(const core::string& path, PropertyListDictionary& out)
{
    out.clear();
    // O_CLOEXEC keeps the descriptor out of any child process started meanwhile.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
    {
        // A missing file, or a path through something that is not a folder, counts as absent and
        // is not logged.
        if (errno == ENOENT || errno == ENOTDIR)
            return ReadResult::kMissing;
        ErrorString(Format("The property list %s cannot be opened: %s", path.c_str(), std::strerror(errno)));
        return ReadResult::kUnreadable;
    }
    struct stat info;
    // Only a regular file is accepted, so a folder or a device is refused before its size is used
    // for the buffer.
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxFileSize)
    {
        ::close(file);
        ErrorString(Format("The property list %s is not a file of at most %zu bytes; it is ignored.", path.c_str(),
                           kMaxFileSize));
        return ReadResult::kUnreadable;
    }
    core::string text;
    // Sized from fstat; the read loop below must fill exactly this much.
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t count = ::read(file, text.data() + done, text.size() - done);
        // An interrupted read is retried. A zero count means the file ended early, as when it
        // shrank after fstat, and the size check below reports it.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    ::close(file);
    if (done != text.size())
    {
        ErrorString(Format("The property list %s could not be read whole.", path.c_str()));
        return ReadResult::kUnreadable;
    }
    return Parse(text.c_str(), text.size(), path.c_str(), out) ? ReadResult::kRead : ReadResult::kUnreadable;
}

bool MakeParentFolders(const core::string& path)
{
    // A path with no slash, or whose only slash is the root, needs no folder.
    const std::size_t slash = path.view().rfind('/');
    if (slash != std::string_view::npos && slash > 0)
    {
        // Each missing folder on the way, like mkdir -p.
        core::string folder(path.c_str(), slash);
        // Makes each prefix that ends at a slash, then the whole folder; starting at 1 skips the
        // root slash. Example: "/a/b/c.plist" gives folder "/a/b" and makes "/a", then "/a/b".
        for (std::size_t i = 1; i <= folder.size(); ++i)
        {
            if (i != folder.size() && folder[i] != '/')
                continue;
            const core::string part(folder.c_str(), i);
            // EEXIST is accepted, so folders already there are passed over.
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            {
                ErrorString(Format("The folder %s of the property list cannot be made: %s", part.c_str(),
                                   std::strerror(errno)));
                return false;
            }
        }
    }
    return true;
}

bool WriteFile(const core::string& path, const PropertyListDictionary& dictionary)
{
    if (!MakeParentFolders(path))
        return false;
    const core::string text = Write(dictionary);
    // The process id in the name keeps two processes writing the same target from sharing one
    // temporary file. Example: "p.plist" becomes "p.plist.1234.tmp".
    core::string temporary = Format("%s.%d.tmp", path.c_str(), static_cast<int>(::getpid()));
    // O_TRUNC discards a leftover temporary of the same name.
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = file >= 0;
    std::size_t done = 0;
    while (ok && done < text.size())
    {
        const ssize_t count = ::write(file, text.c_str() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        // A zero count is taken as failure, so the loop cannot spin without progress.
        ok = count > 0;
        if (ok)
            done += static_cast<std::size_t>(count);
    }
    if (file >= 0)
        ok = ::fsync(file) == 0 && ok;
    if (file >= 0)
        ok = ::close(file) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
    {
        // On any failure the temporary is removed and the target is left as it was.
        ErrorString(Format("The property list %s cannot be written: %s", path.c_str(), std::strerror(errno)));
        ::unlink(temporary.c_str());
    }
    return ok;
}
} // namespace PropertyList
