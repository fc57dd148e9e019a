/*
 * Parses version text of the form major.minor.revision, then a release letter and a release
 * number, and orders versions field by field. The constructor moves one cursor through the text
 * using the number and separator helpers. It stops at the first error after reporting it, and any
 * field not reached keeps its default 0. kCurrentVersion is bound during static initialisation
 * through a function-local static, so it is parsed once, on first use.
 */
#include "runtime/utilities/PlenxVersion.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/BuildIdentity.h"
#include "runtime/utilities/Format.h"

namespace
{
const char* const kExpectDigit = "number digit(0 - 9)";
const char* const kExpectSeparator = "separator (.)";
const char* const kExpectReleaseType = "release type(a|b|f|p|x)";

void ReportInvalid(const char* expected, char got)
{
    ErrorString(Format("Invalid version provided - %s or end of string expected, got %c", expected, got));
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A run of digits; at the end of the text the value is 0. False (reported) when a
// character other than a digit stands there.
bool ParseNumber(const char*& cursor, std::int32_t& value)
{
    if (!IsDigit(*cursor))
    {
        if (*cursor == '\0')
        {
            value = 0;
            return true;
        }
        ReportInvalid(kExpectDigit, *cursor);
        return false;
    }
    std::uint32_t accumulated = 0; // wraps as 32-bit arithmetic does, without overflow traps
    while (IsDigit(*cursor))
        accumulated = accumulated * 10u + static_cast<std::uint32_t>(*cursor++ - '0');
    value = static_cast<std::int32_t>(accumulated);
    return true;
}

bool ParseSeparatedNumber(const char*& cursor, std::int32_t& value)
{
    // End of text here means the field was left out, as the revision in "5.6", and the field then
    // reads as 0.
    if (*cursor == '\0')
    {
        value = 0;
        return true;
    }
    if (*cursor != '.')
    {
        ReportInvalid(kExpectSeparator, *cursor);
        return false;
    }
    ++cursor;
    return ParseNumber(cursor, value);
}
} // namespace

PlenxVersion::PlenxVersion(const char* text)
{
    const char* cursor = text != nullptr ? text : "";
    if (!ParseNumber(cursor, m_Major) || !ParseSeparatedNumber(cursor, m_Minor) ||
        !ParseSeparatedNumber(cursor, m_Revision))
        return;

    // Example "5.6.1f3": the three numbers are read, the cursor stands on 'f', and release number
    // 3 follows. Without a letter, as in "5.6.1", the version counts as final; 'x' takes no
    // number, and text after the release number is ignored.
    char type = *cursor;
    if (type >= 'A' && type <= 'Z')
        type = static_cast<char>(type - 'A' + 'a');
    switch (type)
    {
    case '\0': m_ReleaseType = kFinal; return;
    case 'a': m_ReleaseType = kAlpha; break;
    case 'b': m_ReleaseType = kBeta; break;
    case 'f': m_ReleaseType = kFinal; break;
    case 'p': m_ReleaseType = kPatch; break;
    case 'x': m_ReleaseType = kExperimental; return;
    default: ReportInvalid(kExpectReleaseType, *cursor); return;
    }
    ++cursor;
    (void)ParseNumber(cursor, m_ReleaseNumber);
}

// Orders the five fields lexicographically, so 5.6.1f3 is below 5.6.1p1: final (2) is below patch
// (3), which decides before the release numbers are looked at.
int PlenxVersion::Compare(const PlenxVersion& other) const
{
    const std::int32_t mine[] = {m_Major, m_Minor, m_Revision, m_ReleaseType, m_ReleaseNumber};
    const std::int32_t theirs[] = {other.m_Major, other.m_Minor, other.m_Revision, other.m_ReleaseType,
                                   other.m_ReleaseNumber};
    for (int i = 0; i < 5; ++i)
    {
        if (mine[i] != theirs[i])
            return mine[i] < theirs[i] ? -1 : 1;
    }
    return 0;
}

namespace
{
// Parsed on first use: static initialisers may compare against it before main.
const PlenxVersion& CurrentVersion()
{
    static const PlenxVersion s_Current(GetPlenxVersionString());
    return s_Current;
}
} // namespace

const PlenxVersion& PlenxVersion::kCurrentVersion = CurrentVersion();
