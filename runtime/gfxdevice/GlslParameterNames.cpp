/*
 * Reads GLSL uniform names and shader source text with plain C string searches and keeps no state.
 * Array names are recognised by their reported size or a trailing "[0]". A struct-array name
 * "base[index].member" is split into its parts, or an error text is filled in instead. For a given
 * define, the body of each matching #ifdef block is cut out, with #if nesting tracked, and the
 * source without those blocks can be handed back.
 */
#include "runtime/gfxdevice/GlslParameterNames.h"

#include "runtime/utilities/Format.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace glsl
{
bool IsShaderParameterArray(const char* name, std::size_t nameLength, int arraySize, bool& isArrayName)
{
    // The check reads the last three characters, so nameLength must be the real length; a bare
    // "[0]" of length 3 is not an array name.
    isArrayName = nameLength >= 4 && std::strncmp(name + nameLength - 3, "[0]", 3) == 0;
    return arraySize > 1 || isArrayName;
}

bool IsStructArrayUniform(const char* name, core::string& structName, core::string& memberName, int& index,
                          core::string& error)
{
    // Only the first "]." is split on; any later one is reported as nested arrays, and the
    // function still returns true.
    const char* close = std::strstr(name, "].");
    if (close == nullptr)
        return false;
    if (std::strstr(close + 2, "].") != nullptr)
    {
        error = Format("struct parameter '%s' has nested arrays", name);
        return true;
    }
    // The first '[' before the "]." starts the index: for "_Lights[2].color", open is 7, close is
    // 9 and digits is "2", which gives struct "_Lights", member "color" and index 2.
    const char* open = static_cast<const char*>(std::memchr(name, '[', static_cast<std::size_t>(close - name)));
    bool recognised = false;
    long value = 0;
    if (open != nullptr)
    {
        const std::string digits(open + 1, close);
        // "0" is accepted directly because a 0 from strtol marks a rejection below, so "00" is an
        // error. At most nine digits keeps the value inside an int.
        if (digits == "0")
            recognised = true;
        else if (!digits.empty() && digits.size() <= 9 &&
                 digits.find_first_not_of("0123456789") == std::string::npos)
        {
            value = std::strtol(digits.c_str(), nullptr, 10);
            recognised = value != 0;
        }
    }
    if (!recognised)
    {
        error = Format("array index of struct parameter '%s' cannot be recognized", name);
        return true;
    }
    index = static_cast<int>(value);
    structName.assign(name, static_cast<std::size_t>(open - name));
    memberName.assign(close + 2);
    return true;
}

namespace
{
bool IsDefineEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

core::string ExtractDefineBlock(const core::string& define, const core::string& source, core::string* rest)
{
    const std::string opening = "#ifdef " + std::string(define.c_str());
    const char* text = source.c_str();
    const std::size_t length = source.size();
    core::string result;
    core::string remainder;
    std::size_t copiedUpTo = 0; // rest has the source up to here
    std::size_t searchFrom = 0;
    bool found = false;
    while (true)
    {
        const char* at = std::strstr(text + searchFrom, opening.c_str());
        if (at == nullptr)
            break;
        const std::size_t open = static_cast<std::size_t>(at - text);
        const std::size_t bodyStart = open + opening.size();
        // The define must be followed by whitespace, so "#ifdef FOO" does not match "#ifdef
        // FOOBAR"; a match at the very end of the source is skipped.
        if (bodyStart >= length || !IsDefineEnd(text[bodyStart]))
        {
            searchFrom = open + 1;
            continue;
        }
        // Find the "#endif" closing this level; every "#if..." met before it opens one more.
        int depth = 1;
        std::size_t pos = bodyStart;
        std::size_t endif = std::string::npos;
        while (pos < length)
        {
            const char* hash = std::strchr(text + pos, '#');
            if (hash == nullptr)
                break;
            pos = static_cast<std::size_t>(hash - text);
            if (std::strncmp(hash, "#endif", 6) == 0)
            {
                if (--depth == 0)
                {
                    endif = pos;
                    break;
                }
                pos += 6;
            }
            else if (std::strncmp(hash, "#if", 3) == 0)
            {
                // "#ifdef" and "#ifndef" also start with "#if", so every nested conditional adds a
                // level.
                ++depth;
                pos += 3;
            }
            else
                ++pos;
        }
        if (endif == std::string::npos)
            break; // an unclosed block is left in the rest
        found = true;
        // For "a#ifdef X\nb\n#endif c" with define X, the result gets "\nb\n" and the rest gets
        // "a", then resumes after the six characters of "#endif", ending as "a c".
        result.append(text + bodyStart, endif - bodyStart);
        remainder.append(text + copiedUpTo, open - copiedUpTo);
        copiedUpTo = endif + 6;
        searchFrom = copiedUpTo;
    }
    if (rest != nullptr)
    {
        if (!found)
        {
            // rest may be the source itself, so the source is copied only into a different string.
            // When blocks were found, the rest is built in remainder and assigned last, after the
            // final read of text.
            if (rest != &source)
                *rest = source;
        }
        else
        {
            remainder.append(text + copiedUpTo, length - copiedUpTo);
            *rest = remainder;
        }
    }
    return result;
}
} // namespace glsl
