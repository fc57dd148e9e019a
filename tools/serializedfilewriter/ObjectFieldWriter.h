#pragma once
// Sets fields of a live object from values of a data-folder description. The object's
// streamed bytes are rewritten along its class's type tree: each field given takes its
// value, every other field keeps the bytes the object has, and the result is read back
// into the object. Any class works as it is, with no setter of its own.
//
// References are written in the in-memory form (instance IDs): @N names object N of the
// writer's current file, @"name":N object N of the file of that name, both through the
// persistent manager, which hands out the IDs. A reference read by an immediate pointer
// (components, their game object) finds its target only when that object already exists,
// so the objects of a folder are all made before any field is set. Main thread.

#include "runtime/containers/String.h"

class Object;
struct ManifestValue;

class ObjectFieldWriter
{
public:
    // filePath: the file whose objects @N names.
    explicit ObjectFieldWriter(const core::string& filePath) : m_FilePath(filePath) {}

    // fields is a structure of field values by name. False with "line N: <what is wrong>"
    // (an unknown field, a value that does not fit its field) and the object unchanged.
    [[nodiscard]] bool Apply(Object& object, const ManifestValue& fields, core::string& error) const;

private:
    core::string m_FilePath;
};
