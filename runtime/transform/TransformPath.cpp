/*
 * Resolves slash-separated name paths against the transform tree and builds them back. A relative
 * lookup matches one segment against child names and recurses on the remainder, moving on to the
 * next sibling of the same name when that fails; a leading "/" switches to a search over the game
 * object manager's tagged, then untagged, lists. A file-wide counter caps the recursion.
 */
#include "runtime/transform/TransformPath.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/GameObjectManager.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/transform/Transform.h"

#include <cstring>

namespace
{
const int kMaxPathNesting = 2000;
// Raised by each relative lookup, including those reached through the global search; the scope
// object lowers it on every return.
int s_PathNesting = 0;

struct PathNestingScope
{
    PathNestingScope() { ++s_PathNesting; }
    ~PathNestingScope() { --s_PathNesting; }
    PathNestingScope(const PathNestingScope&) = delete;
    PathNestingScope& operator=(const PathNestingScope&) = delete;
};

// The segment is not NUL-terminated; the length check keeps the name "ab" from matching the
// segment "a".
bool NameEquals(const char* name, const char* segment, std::size_t length)
{
    return std::strlen(name) == length && std::memcmp(name, segment, length) == 0;
}

Transform* FindInList(GameObjectManager::GameObjectList& list, const char* segment, std::size_t length,
                      const char* rest, bool absolute)
{
    for (GameObjectManager::GameObjectList::iterator it = list.begin(); it != list.end(); ++it)
    {
        GameObject* go = it->GetData();
        if (go == nullptr || !NameEquals(go->GetName(), segment, length))
            continue;
        Transform* transform = go->QueryTransform();
        if (transform == nullptr || (absolute && transform->GetParent() != nullptr))
            continue;
        if (rest == nullptr)
            return transform;
        if (Transform* found = FindRelativeTransformWithPath(*transform, rest, true))
            return found;
    }
    return nullptr;
}
} // namespace

Transform* FindRelativeTransformWithPath(Transform& transform, const char* path, bool activeOnly)
{
    // The scope is entered before the test, so the 2001st nested call returns null and still
    // lowers the counter.
    PathNestingScope scope;
    if (s_PathNesting > kMaxPathNesting)
        return nullptr;
    if (*path == '\0')
        return &transform;
    if (*path == '/')
        return FindActiveTransformWithPath(path);

    const char* slash = std::strchr(path, '/');
    const std::size_t length = slash != nullptr ? static_cast<std::size_t>(slash - path) : std::strlen(path);
    const char* rest = slash != nullptr ? slash + 1 : nullptr;
    // A bare ".." yields the parent, possibly null; "../x" yields null when there is no parent.
    if (length == 2 && path[0] == '.' && path[1] == '.')
    {
        Transform* parent = transform.GetParent();
        if (rest == nullptr || parent == nullptr)
            return parent;
        return FindRelativeTransformWithPath(*parent, rest, activeOnly);
    }

    for (int i = 0; i < transform.GetChildrenCount(); ++i)
    {
        Transform& child = transform.GetChild(i);
        if (activeOnly)
        {
            const GameObject* go = child.GetGameObjectPtr();
            if (go == nullptr || !go->IsActive())
                continue;
        }
        if (!NameEquals(child.GetName(), path, length))
            continue;
        if (rest == nullptr)
            return &child;
        // Deeper levels pass activeOnly false; a trailing slash gives rest "" and returns the
        // child itself.
        if (Transform* found = FindRelativeTransformWithPath(child, rest, false))
            return found;
    }
    return nullptr;
}

Transform* FindActiveTransformWithPath(const char* path)
{
    // Without a leading slash any listed object of that name matches, root or not.
    const bool absolute = *path == '/';
    if (absolute)
        ++path;
    if (*path == '\0')
        return nullptr;
    GameObjectManager* manager = GetGameObjectManagerPtr();
    if (manager == nullptr)
        return nullptr;
    const char* slash = std::strchr(path, '/');
    const std::size_t length = slash != nullptr ? static_cast<std::size_t>(slash - path) : std::strlen(path);
    const char* rest = slash != nullptr ? slash + 1 : nullptr;
    // A tagged match wins over an untagged one of the same name.
    if (Transform* found = FindInList(manager->m_TaggedList, path, length, rest, absolute))
        return found;
    return FindInList(manager->m_UntaggedList, path, length, rest, absolute);
}

core::string CalculateTransformPath(const Transform& transform, const Transform* root)
{
    // For R→A→B, the chain for (B, R) is [B, A] and is joined in reverse as "A/B"; with a null
    // root it is "R/A/B".
    dynamic_array<const Transform*> chain(kMemTempAlloc);
    for (const Transform* t = &transform; t != nullptr && t != root; t = t->GetParent())
        chain.push_back(t);
    core::string path(kMemString);
    path.reserve(512);
    for (std::size_t i = chain.size(); i-- > 0;)
    {
        path += chain[i]->GetName();
        if (i != 0)
            path += "/";
    }
    return path;
}

void AppendTransformPath(core::string& path, const char* name)
{
    if (path.empty())
        path = name;
    else
    {
        path += "/";
        path += name;
    }
}
