/*
 * Parses a line-based text description of data files into a DataFolderManifest. "file" lines start
 * a file, "object" lines add objects to the last file, "manager" lines add managers, and "<path> =
 * <value>" lines attach fields to the object or manager added last. ManifestReader walks the text
 * with one cursor and counts lines for messages. It stops at the first error, which Fail records
 * once with its line number. Values are read recursively up to a depth limit, and dotted paths and
 * repeated structure fields merge into one tree. Parse does not clear the manifest, so several
 * texts can be read into it in turn.
 */
#include "tools/serializedfilewriter/DataFolderManifest.h"

#include "runtime/utilities/Format.h"
#include "runtime/utilities/StringUtilities.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace
{
// Deeper nesting than any class has is taken as a fault of the text.
constexpr int kMaximumValueDepth = 64;

bool IsNameCharacter(char c)
{
    // Only ASCII letters, digits and '_'; callers that also accept dots or signs test for them
    // separately.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// An integer literal: optional sign, decimal digits or 0x and hexadecimal digits.
bool ParseInteger(const core::string& literal, std::int64_t& value)
{
    const char* text = literal.c_str();
    // The sign is skipped only to inspect the digits; strtoll still gets the whole text, sign
    // included.
    const char* digits = text + (text[0] == '-' || text[0] == '+' ? 1 : 0);
    const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    // Without this check an empty literal would pass, because strtoll leaves end on the
    // terminator. The check also refuses "-" and "0x" on their own.
    if (*digits == '\0' || (hex && digits[2] == '\0'))
        return false;
    // Cleared so that ERANGE is known to come from this call: "9223372036854775808" overflows and
    // fails.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text, &end, hex ? 16 : 10);
    // Trailing characters such as "12a" or "1.5" stop strtoll early and fail here.
    return errno == 0 && *end == '\0';
}

class ManifestReader
{
public:
    // The cursor points into text, which must outlive the reader; the manifest and the error are
    // written in place.
    ManifestReader(const core::string& text, DataFolderManifest& manifest, core::string& error)
        : m_Cursor(text.c_str()), m_End(text.c_str() + text.size()), m_Manifest(manifest), m_Error(error)
    {
        // A second text may go on with the last file of an earlier one.
        if (!m_Manifest.m_Files.empty())
            for (const ManifestObject& object : m_Manifest.m_Files.back().objects)
                m_FileIdentifiers.insert(object.localIdentifier);
    }

    bool Read();

private:
    bool Fail(const core::string& message)
    {
        // Only the first message is kept, so callers returning false after a nested failure do not
        // overwrite the real cause.
        if (m_Error.empty())
            m_Error = Format("line %d: %s", m_Line, message.c_str());
        return false;
    }
    bool AtEnd() const { return m_Cursor >= m_End; }
    // Spaces, tabs, carriage returns and a comment up to the end of the line.
    void SkipBlanks()
    {
        // A newline is never consumed here, so every line count is done by the callers that step
        // past '\n'.
        while (!AtEnd() && (*m_Cursor == ' ' || *m_Cursor == '\t' || *m_Cursor == '\r'))
            ++m_Cursor;
        if (!AtEnd() && *m_Cursor == '#')
            while (!AtEnd() && *m_Cursor != '\n')
                ++m_Cursor;
    }
    // Inside brackets line ends are blanks too.
    void SkipSpace()
    {
        for (;;)
        {
            SkipBlanks();
            // Past a newline, m_Line advances, so messages from inside multi-line brackets name
            // the right line.
            if (AtEnd() || *m_Cursor != '\n')
                return;
            ++m_Cursor;
            ++m_Line;
        }
    }
    bool AtLineEnd()
    {
        SkipBlanks();
        return AtEnd() || *m_Cursor == '\n';
    }
    bool ExpectLineEnd()
    {
        // AtLineEnd has already skipped blanks and confirmed the text has not ended, so *m_Cursor
        // is the offending character.
        if (!AtLineEnd())
            return Fail(Format("unexpected '%c'", *m_Cursor));
        return true;
    }
    // A run of characters up to the next blank.
    core::string ReadWord()
    {
        const char* start = m_Cursor;
        // Stops at '#' too, so "name#note" gives "name"; the result may be empty.
        while (!AtEnd() && *m_Cursor != ' ' && *m_Cursor != '\t' && *m_Cursor != '\r' && *m_Cursor != '\n' &&
               *m_Cursor != '#')
            ++m_Cursor;
        return core::string(start, static_cast<std::size_t>(m_Cursor - start));
    }
    core::string ReadName()
    {
        const char* start = m_Cursor;
        while (!AtEnd() && IsNameCharacter(*m_Cursor))
            ++m_Cursor;
        return core::string(start, static_cast<std::size_t>(m_Cursor - start));
    }
    bool ReadQuoted(core::string& out);
    bool ReadValue(ManifestValue& value, int depth);
    bool ReadNumber(ManifestValue& value);
    bool ReadReference(ManifestValue& value);
    bool ReadChildren(ManifestValue& value, char close, int depth);

    bool ReadFileDirective();
    bool ReadObjectDirective();
    bool ReadManagerDirective();
    bool ReadAssignment(const core::string& path);
    bool ReadQuotedFieldAssignment();
    bool Merge(ManifestValue& into, ManifestValue& from, const core::string& path);

    const char* m_Cursor;
    const char* m_End;
    int m_Line = 1;
    DataFolderManifest& m_Manifest;
    core::string& m_Error;
    // Where field lines go: the last object or manager.
    ManifestObject* m_Current = nullptr;
    // The local identifiers of the last file's objects, so that each new one is checked
    // in constant time: descriptions of scenes hold hundreds of thousands.
    std::unordered_set<std::int64_t> m_FileIdentifiers;
};

bool ManifestReader::ReadQuoted(core::string& out)
{
    // The caller leaves the cursor on the opening quote.
    ++m_Cursor;
    out.clear();
    while (!AtEnd() && *m_Cursor != '"')
    {
        char c = *m_Cursor++;
        // Refusing a raw newline keeps m_Line correct, because only the skip helpers count lines.
        if (c == '\n')
            return Fail("a quoted text ends at the end of its line");
        if (c == '\\')
        {
            // A backslash as the last character ends the loop, and the check below reports the
            // missing closing quote.
            if (AtEnd())
                break;
            const char escaped = *m_Cursor++;
            switch (escaped)
            {
            case 'n': c = '\n'; break;
            case 't': c = '\t'; break;
            case '"':
            case '\\': c = escaped; break;
            default: return Fail(Format("unknown escape '\\%c'", escaped));
            }
        }
        out.push_back(c);
    }
    if (AtEnd())
        return Fail("a quoted text has no closing '\"'");
    ++m_Cursor;
    return true;
}

bool ManifestReader::ReadNumber(ManifestValue& value)
{
    const char* start = m_Cursor;
    // Takes the whole run of letters, digits, dots and signs, e.g. "1e-5" or "0x1F", so junk such
    // as "12abc" is refused as a unit rather than split.
    while (!AtEnd() && (IsNameCharacter(*m_Cursor) || *m_Cursor == '.' || *m_Cursor == '-' || *m_Cursor == '+'))
        ++m_Cursor;
    value.kind = ManifestValue::kNumber;
    // The literal is kept as written; no parsed number is stored.
    value.text.assign(start, static_cast<std::size_t>(m_Cursor - start));
    std::int64_t integer = 0;
    if (ParseInteger(value.text, integer))
        return true;
    // Not an integer: a decimal number, or an integer too large for 64 signed bits (the
    // field decides whether it fits).
    char* end = nullptr;
    std::strtod(value.text.c_str(), &end);
    // strtod also accepts hexadecimal forms such as "0x1p3", so any text with an x is refused.
    // "18446744073709551615" overflows ParseInteger but passes here.
    const bool decimal = end != value.text.c_str() && *end == '\0' && value.text.find('x') == core::string::npos &&
                         value.text.find('X') == core::string::npos;
    if (!decimal)
        return Fail(Format("'%s' is not a number", value.text.c_str()));
    return true;
}

bool ManifestReader::ReadReference(ManifestValue& value)
{
    // Steps over '@'; an optional quoted file name and ':' come before the number.
    ++m_Cursor;
    value.kind = ManifestValue::kReference;
    if (!AtEnd() && *m_Cursor == '"')
    {
        if (!ReadQuoted(value.text))
            return false;
        if (value.text.empty())
            return Fail("a reference names an empty file name");
        if (AtEnd() || *m_Cursor != ':')
            return Fail("a reference to another file is @\"name\":N");
        ++m_Cursor;
    }
    ManifestValue number;
    // A leading '+' is refused, so "@+3" fails while "@-3" is read.
    if (AtEnd() || !(*m_Cursor == '-' || (*m_Cursor >= '0' && *m_Cursor <= '9')))
        return Fail("a reference is @N or @\"name\":N");
    if (!ReadNumber(number))
        return false;
    // "@1.5" passes ReadNumber as a decimal but fails here.
    if (!ParseInteger(number.text, value.localIdentifier))
        return Fail(Format("'%s' is not a local identifier", number.text.c_str()));
    if (value.localIdentifier == 0)
        return Fail("a reference to local identifier 0 is written as null");
    return true;
}

bool ManifestReader::ReadChildren(ManifestValue& value, char close, int depth)
{
    // Steps over the opening bracket; SkipSpace lets the contents span lines.
    ++m_Cursor;
    SkipSpace();
    if (!AtEnd() && *m_Cursor == close)
    {
        ++m_Cursor;
        return true;
    }
    for (;;)
    {
        ManifestValue child;
        // Structure members need names; list elements have none.
        if (close == '}')
        {
            core::string name;
            if (!AtEnd() && *m_Cursor == '"')
            {
                if (!ReadQuoted(name))
                    return false;
            }
            else
                name = ReadName();
            if (name.empty())
                return Fail("a structure member needs a name");
            // Duplicates are found by a linear scan of the members read so far.
            if (value.FindMember(name.c_str()) != nullptr)
                return Fail(Format("the member '%s' is given twice", name.c_str()));
            SkipSpace();
            if (AtEnd() || *m_Cursor != ':')
                return Fail(Format("expected ':' after the member '%s'", name.c_str()));
            ++m_Cursor;
            SkipSpace();
            if (!ReadValue(child, depth + 1))
                return false;
            child.name = name;
        }
        else if (!ReadValue(child, depth + 1))
            return false;
        value.children.push_back(std::move(child));
        SkipSpace();
        if (AtEnd())
            return Fail(Format("expected '%c' before the end of the text", close));
        if (*m_Cursor == close)
        {
            ++m_Cursor;
            return true;
        }
        // After a ',' another element is required, so "[1, ]" fails with "unexpected ']'".
        if (*m_Cursor != ',')
            return Fail(Format("expected ',' or '%c'", close));
        ++m_Cursor;
        SkipSpace();
    }
}

bool ManifestReader::ReadValue(ManifestValue& value, int depth)
{
    // Top-level values have depth 0 and each bracket adds 1, so a value inside 65 levels of
    // brackets fails.
    if (depth > kMaximumValueDepth)
        return Fail("values are nested too deeply");
    value.line = m_Line;
    // Covers "a =" with nothing after it on the line.
    if (AtEnd() || *m_Cursor == '\n')
        return Fail("a value is missing");
    const char c = *m_Cursor;
    if (c == '"')
    {
        value.kind = ManifestValue::kText;
        return ReadQuoted(value.text);
    }
    if (c == '@')
        return ReadReference(value);
    if (c == '{')
    {
        value.kind = ManifestValue::kStructure;
        return ReadChildren(value, '}', depth);
    }
    if (c == '[')
    {
        value.kind = ManifestValue::kList;
        return ReadChildren(value, ']', depth);
    }
    // A leading '.' lets ".5" be read as a number.
    if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9'))
        return ReadNumber(value);
    const core::string word = ReadName();
    if (word == "true" || word == "false")
    {
        value.kind = ManifestValue::kBoolean;
        value.boolean = word == "true";
        return true;
    }
    if (word == "null")
    {
        value.kind = ManifestValue::kNull;
        return true;
    }
    if (word.empty())
        return Fail(Format("unexpected '%c'", c));
    return Fail(Format("'%s' is not a value", word.c_str()));
}

bool ManifestReader::ReadFileDirective()
{
    SkipBlanks();
    ManifestFile file;
    file.line = m_Line;
    // A bare name may hold any character but blanks and '#'.
    if (!AtEnd() && *m_Cursor == '"')
    {
        if (!ReadQuoted(file.name))
            return false;
    }
    else
        file.name = ReadWord();
    if (file.name.empty())
        return Fail("a file needs a name");
    for (const char c : file.name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return Fail("a file name holds a control character");
    // Compared without case against every file read into this manifest, including those from
    // earlier texts.
    for (const ManifestFile& other : m_Manifest.m_Files)
        if (StrICmp(other.name, file.name) == 0)
            return Fail(Format("the file '%s' is described twice", file.name.c_str()));
    while (!AtLineEnd())
    {
        const core::string option = ReadWord();
        std::int64_t version = 0;
        // "version=abc" fails ParseInteger and falls through to the unknown-option error.
        if (option.compare(0, 8, "version=") == 0 && ParseInteger(core::string(option.c_str() + 8), version))
        {
            // Allowed values are 0 and 2 through 17.
            if (version != 0 && (version < 2 || version > 17))
                return Fail(Format("format version %lld is not one the player reads (0, 2 to 17)", (long long)version));
            file.version = static_cast<int>(version);
        }
        else if (option == "big-endian" || option == "little-endian")
            file.bigEndian = option == "big-endian" ? 1 : 0;
        else if (option == "type-trees" || option == "no-type-trees")
            file.typeTrees = option == "type-trees" ? 1 : 0;
        else
            return Fail(Format("unknown file option '%s'", option.c_str()));
    }
    m_Manifest.m_Files.push_back(std::move(file));
    // Identifiers are unique per file, so the set starts again. With m_Current cleared, field
    // lines need a new object first.
    m_FileIdentifiers.clear();
    m_Current = nullptr;
    return true;
}

bool ManifestReader::ReadObjectDirective()
{
    if (m_Manifest.m_Files.empty())
        return Fail("an object before any file");
    SkipBlanks();
    ManifestObject object;
    object.line = m_Line;
    object.fields.kind = ManifestValue::kStructure;
    object.fields.line = m_Line;
    const core::string identifier = ReadWord();
    // Zero is refused because a reference to it is written as null.
    if (!ParseInteger(identifier, object.localIdentifier) || object.localIdentifier == 0)
        return Fail(Format("'%s' is not a local identifier (a nonzero integer)", identifier.c_str()));
    SkipBlanks();
    object.className = ReadWord();
    if (object.className.empty())
        return Fail("an object needs a class name");
    if (!ExpectLineEnd())
        return false;
    std::vector<ManifestObject>& objects = m_Manifest.m_Files.back().objects;
    // The set makes each duplicate check constant time, in place of scanning the objects vector.
    if (!m_FileIdentifiers.insert(object.localIdentifier).second)
        return Fail(Format("the local identifier %lld is used twice in '%s'", (long long)object.localIdentifier,
                           m_Manifest.m_Files.back().name.c_str()));
    objects.push_back(std::move(object));
    // m_Current points into a vector. Every push_back onto m_Files, objects or m_Managers here
    // either resets it or clears it, so it never points at a moved element.
    m_Current = &objects.back();
    return true;
}

bool ManifestReader::ReadManagerDirective()
{
    SkipBlanks();
    ManifestObject manager;
    manager.line = m_Line;
    manager.fields.kind = ManifestValue::kStructure;
    manager.fields.line = m_Line;
    manager.className = ReadWord();
    if (manager.className.empty())
        return Fail("a manager needs a class name");
    if (!ExpectLineEnd())
        return false;
    for (const ManifestObject& other : m_Manifest.m_Managers)
        if (other.className == manager.className)
            return Fail(Format("the manager %s is described twice", manager.className.c_str()));
    m_Manifest.m_Managers.push_back(std::move(manager));
    m_Current = &m_Manifest.m_Managers.back();
    return true;
}

bool ManifestReader::Merge(ManifestValue& into, ManifestValue& from, const core::string& path)
{
    // Only structures merge: "t = {a: 1}" then "t.b = 2" gives t = {a: 1, b: 2}. A later "t.a = 3"
    // fails as given twice.
    if (into.kind != ManifestValue::kStructure || from.kind != ManifestValue::kStructure)
        return Fail(Format("the field '%s' is given twice", path.c_str()));
    for (ManifestValue& member : from.children)
    {
        const core::string memberPath = path + "." + member.name;
        if (ManifestValue* existing = into.FindMember(member.name.c_str()))
        {
            if (!Merge(*existing, member, memberPath))
                return false;
        }
        else
            into.children.push_back(std::move(member));
    }
    return true;
}

bool ManifestReader::ReadAssignment(const core::string& path)
{
    if (m_Current == nullptr)
        return Fail(Format("the field '%s' comes before any object or manager", path.c_str()));
    // Steps over '='. The value is read completely before the path is walked, so a bad value fails
    // before any node is made.
    ++m_Cursor;
    SkipBlanks();
    ManifestValue value;
    if (!ReadValue(value, 0) || !ExpectLineEnd())
        return false;

    // "a.b.c = v" is "a = {b: {c: v}}" merged into what is there.
    ManifestValue* into = &m_Current->fields;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t dot = path.find('.', start);
        const core::string name(path.c_str() + start, (dot == core::string::npos ? path.size() : dot) - start);
        // Refuses empty segments, as in "a..b", ".a" or "a.".
        if (name.empty())
            return Fail(Format("'%s' is not a field name", path.c_str()));
        // The path up to the current segment, used only in messages.
        const core::string reached(path.c_str(), dot == core::string::npos ? path.size() : dot);
        ManifestValue* member = into->FindMember(name.c_str());
        if (dot == core::string::npos)
        {
            value.name = name;
            if (member != nullptr)
                return Merge(*member, value, reached);
            into->children.push_back(std::move(value));
            return true;
        }
        if (member == nullptr)
        {
            ManifestValue structure;
            structure.kind = ManifestValue::kStructure;
            structure.line = value.line;
            structure.name = name;
            into->children.push_back(std::move(structure));
            // The pointer is taken after the push_back, so a reallocation of into->children cannot
            // leave it stale.
            member = &into->children.back();
        }
        else if (member->kind != ManifestValue::kStructure)
            return Fail(Format("the field '%s' is given twice", reached.c_str()));
        into = member;
        start = dot + 1;
    }
}

// "<name> with blanks" = <value>: one top-level field whose name a bare word cannot
// spell (the time manager's "Fixed Timestep"); the name is taken whole, dots included.
bool ManifestReader::ReadQuotedFieldAssignment()
{
    core::string name;
    if (!ReadQuoted(name))
        return false;
    if (name.empty())
        return Fail("a field name is empty");
    SkipBlanks();
    if (AtEnd() || *m_Cursor != '=')
        return Fail(Format("the field '%s' is not followed by '='", name.c_str()));
    if (m_Current == nullptr)
        return Fail(Format("the field '%s' comes before any object or manager", name.c_str()));
    ++m_Cursor;
    SkipBlanks();
    ManifestValue value;
    if (!ReadValue(value, 0) || !ExpectLineEnd())
        return false;
    value.name = name;
    // Merges by the same rules as a dotted path, but the quoted name is never split at dots.
    if (ManifestValue* member = m_Current->fields.FindMember(name.c_str()))
        return Merge(*member, value, name);
    m_Current->fields.children.push_back(std::move(value));
    return true;
}

bool ManifestReader::Read()
{
    for (;;)
    {
        // Blank lines and comment-only lines are skipped here, one newline at a time.
        SkipBlanks();
        if (AtEnd())
            return true;
        if (*m_Cursor == '\n')
        {
            ++m_Cursor;
            ++m_Line;
            continue;
        }
        // A line starting with a quote can only be a quoted field assignment.
        if (*m_Cursor == '"')
        {
            if (!ReadQuotedFieldAssignment())
                return false;
            continue;
        }
        const char* start = m_Cursor;
        while (!AtEnd() && (IsNameCharacter(*m_Cursor) || *m_Cursor == '.'))
            ++m_Cursor;
        const core::string word(start, static_cast<std::size_t>(m_Cursor - start));
        // A line starting with, for example, '{' ends the parse here.
        if (word.empty())
            return Fail(Format("unexpected '%c'", *m_Cursor));
        SkipBlanks();
        // '=' is checked before the keywords, so "file = 1" assigns a field named file.
        const bool assignment = !AtEnd() && *m_Cursor == '=';
        bool ok;
        if (assignment)
            ok = ReadAssignment(word);
        else if (word == "file")
            ok = ReadFileDirective();
        else if (word == "object")
            ok = ReadObjectDirective();
        else if (word == "manager")
            ok = ReadManagerDirective();
        else
            return Fail(Format("unknown directive '%s' (file, object, manager or <field> = <value>)", word.c_str()));
        if (!ok)
            return false;
    }
}
} // namespace

const ManifestValue* ManifestValue::FindMember(const char* memberName) const
{
    // Returns the first child with that name, found by a linear scan.
    for (const ManifestValue& child : children)
        if (child.name == memberName)
            return &child;
    return nullptr;
}

ManifestValue* ManifestValue::FindMember(const char* memberName)
{
    // The non-const form forwards to the const one and removes the const from its result.
    return const_cast<ManifestValue*>(static_cast<const ManifestValue*>(this)->FindMember(memberName));
}

bool DataFolderManifest::Parse(const core::string& text, core::string& error)
{
    // Only the error is cleared; the manifest keeps what earlier calls added. On failure the error
    // reads "line N: message".
    error.clear();
    ManifestReader reader(text, *this, error);
    return reader.Read();
}
