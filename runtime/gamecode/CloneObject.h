#pragma once
// Copying engine objects for scripts and engine features. A game object or a component is
// never copied alone: the whole hierarchy below its game object's transform is copied, slot
// by slot in the hierarchy's thread order (no recursion), and every reference inside the
// copied set that points into the set is redirected to the corresponding copy; references
// to anything else keep pointing at the original. Any other object (an asset) is copied by
// itself. The copies are produced under the object-creation lock, receive their data
// through one reusable in-memory stream, and are then awakened together, so that each sees
// the others fully formed. Main thread only.

#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/VectorMap.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/math/Vector3f.h"
#include "runtime/serialize/RemapPPtrTransfer.h"

#include <functional>
#include <utility>

class Object;
class Transform;

// (source instance ID, copy instance ID) of every object one clone operation produced,
// sorted by source ID once production ends.
typedef vector_map<int, int, std::less<int>, stl_allocator<std::pair<int, int>, kMemTempAllocId>> TempRemapTable;

// Redirects references to sources of the table to their copies; other IDs pass unchanged.
class RemapFunctorTempRemapTable : public InstanceIDRemapFunctor
{
public:
    explicit RemapFunctorTempRemapTable(const TempRemapTable& table) : m_Table(table) {}
    int GenerateInstanceID(int instanceID, TransferMetaFlags metaFlags) override;

private:
    const TempRemapTable& m_Table;
};

// The copy (named with "(Clone)" appended; a component's copy names its game object's
// copy), awakened and active as its source was.
Object* CloneObject(Object& source);
// The same below the parent; with worldPositionStays the copy keeps the source's world
// pose, otherwise its local pose. The parent hears that its children changed.
Object* CloneObject(Object& source, Transform& parent, bool worldPositionStays);

// The copy below the parent (or none) with its transform, if it has one, at the world
// position and rotation; not yet awakened: callers finish with AwakeAndActivateClonedObjects
// over the same table.
Object* InstantiateObject(Object& source, Transform* parent, const Vector3f& position, const Quaternionf& rotation,
                          TempRemapTable& remapTable);
// A root copy at the pose, awakened.
Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation);
// A copy below the parent at the world pose, awakened; a parent whose game object is being
// destroyed is refused with an error and the copy becomes a root.
Object* InstantiateObject(Object& source, Transform& parent, const Vector3f& position, const Quaternionf& rotation);

// Clears the copies' hide flags and awakens every copy of the table as created from code.
// A transform copy is replaced by its game object's transform afterwards (awakening may
// have replaced the component).
void AwakeAndActivateClonedObjects(Object*& copy, const TempRemapTable& remapTable);
