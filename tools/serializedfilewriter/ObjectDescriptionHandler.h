#pragma once
// The part of an object's description that its class reads itself, for data that no stored
// field holds as the text gives it: a texture's pixels from an image file, a mesh's vertices.
// A handler is found by the object's class or the nearest base with one; it runs before the
// ordinary fields are set, takes the fields it understands out of the description (so the
// ordinary field writer never sees them) and may leave bytes for a resource image beside the
// object's serialized file, which the data-folder writer writes with the files. Handlers are
// registered by the program that writes the folder (the libraries that bring the classes lie
// above this one). Main thread.

#include "runtime/containers/String.h"

#include <cstdint>
#include <map>
#include <vector>

class Object;
struct ManifestValue;

struct ObjectDescriptionContext
{
    // The serialized file the object goes into, by its name in the folder.
    core::string fileName;
    // The folder that files named by the description are relative to.
    core::string sourceFolder;
    // Resource images to write beside the serialized files, by their names in the folder
    // ("<file>.resS"); a handler appends to them and notes the offsets it used.
    std::map<core::string, std::vector<std::uint8_t>>* resourceImages = nullptr;
};

// False with "line N: <what is wrong>" in error; the description may then be half consumed.
typedef bool (*ObjectDescriptionHandler)(Object& object, ManifestValue& fields, const ObjectDescriptionContext& context,
                                         core::string& error);

// Installs the handler of a class (by its registered name), replacing an earlier one.
void RegisterObjectDescriptionHandler(const char* className, ObjectDescriptionHandler handler);
// Runs the handler of the object's class or nearest base; true when it has none.
[[nodiscard]] bool ApplyObjectDescriptionHandler(Object& object, ManifestValue& fields,
                                                 const ObjectDescriptionContext& context, core::string& error);
