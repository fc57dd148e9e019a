#pragma once
// The description a data folder is built from: which serialized files it holds, which
// objects each file holds and the values of their fields. It is a text of lines:
//
//   # a comment (anywhere outside a quoted text)
//   file <name> [version=N] [big-endian | little-endian] [type-trees | no-type-trees]
//       starts a serialized file of the folder; the name is relative to the folder and is
//       how other files name it in their references
//   object <local identifier> <class name>
//       an object of the current file (identifiers unique in the file, not 0)
//   manager <class name>
//       the project-wide manager of that class in "globalgamemanagers", which the writer
//       makes for every manager class of this program; the fields below are its own
//   <field> = <value>
//       a field of the current object or manager; "a.b.c" reaches into structures
//   "<field name>" = <value>
//       a field whose name is no bare word (blanks, as in "Fixed Timestep"), taken whole
//
// Values: numbers (decimal, or hexadecimal after 0x), "quoted text" (escapes \" \\ \n
// \t), true and false, null (the null reference), @N (object N of the current file),
// @"name":N (object N of another file of the folder, by its name), {name: value, ...} for
// a structure and [value, ...] for an array. A value in brackets may go on over several
// lines. Fields not given keep the values a new object of the class has.

#include "runtime/containers/String.h"

#include <cstdint>
#include <vector>

struct ManifestValue
{
    enum Kind
    {
        kNumber,
        kText,
        kBoolean,
        kNull,
        kReference,
        kStructure,
        kList,
    };

    Kind kind = kNull;
    // Where the value starts in the text, for messages.
    int line = 0;
    // The member name when the value is a member of a structure.
    core::string name;
    // The literal of a number, the text, or the file a reference names (empty: the
    // current file).
    core::string text;
    bool boolean = false;
    std::int64_t localIdentifier = 0;
    // The members of a structure (each with its name) or the elements of an array.
    std::vector<ManifestValue> children;

    const ManifestValue* FindMember(const char* memberName) const;
    ManifestValue* FindMember(const char* memberName);
};

struct ManifestObject
{
    std::int64_t localIdentifier = 0;
    // The class name, or the directive of a record description.
    core::string className;
    // The word or quoted text after a record description's directive (may be empty).
    core::string argument;
    int line = 0;
    // A structure: the fields given, by name.
    ManifestValue fields;
};

struct ManifestFile
{
    core::string name;
    int line = 0;
    // Unset (-1) where the writer's defaults hold.
    int version = -1;
    int bigEndian = -1;
    int typeTrees = -1;
    std::vector<ManifestObject> objects;
};

class DataFolderManifest
{
public:
    // Reads the whole text; false with "line N: <what is wrong>" in error. What was read
    // before the fault stays.
    [[nodiscard]] bool Parse(const core::string& text, core::string& error);

    std::vector<ManifestFile> m_Files;
    // The fields of project-wide managers, by class name (the identifiers stay 0).
    std::vector<ManifestObject> m_Managers;
};

// Reads a description of records in the same line form under directives of its own
// (descriptions of shader records, ShaderRecordDescription.h): a line
// "<directive> [argument]" starts a record, the argument a bare word or a quoted text,
// and the field lines after it (with the same values, dotted names and merging) are its
// own. Appends the records in order; false with "line N: <what is wrong>" in error.
[[nodiscard]] bool ParseRecordDescription(const core::string& text, const std::vector<core::string>& directives,
                                          std::vector<ManifestObject>& records, core::string& error);
