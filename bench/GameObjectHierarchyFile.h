#pragma once
// The benchmarks' file of game objects with transforms: game object 2i + 1 owns transform
// 2i + 2, and every hierarchySize-th transform is the father of the hierarchySize - 1 that
// follow it. Written with the project's writer; the written objects are unloaded after.
#include "runtime/baseclasses/GameObject.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/transform/Transform.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <cstdlib>

namespace bench
{
inline void UnloadAllObjects()
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Object>(), objects);
    for (Object* object : objects)
        UnloadObject(object);
}

// Aborts when the file cannot be written: a benchmark without its data measures nothing.
inline void WriteGameObjectHierarchyFile(const core::string& path, int gameObjectCount, int hierarchySize)
{
    SerializedFileWriter writer;
    dynamic_array<GameObject*> gameObjects(kMemTempAlloc);
    Transform* root = nullptr;
    for (int i = 0; i < gameObjectCount; ++i)
    {
        GameObject* go = SerializedFileWriter::CreateObject<GameObject>(path, 2 * i + 1);
        Transform* transform = SerializedFileWriter::CreateObject<Transform>(path, 2 * i + 2);
        go->SetName("node");
        GameObject::AddComponentInternal(*go, *transform);
        if (i % hierarchySize == 0)
            root = transform;
        else
        {
            transform->SetParentInternal(root);
            root->GetChildrenInternal().push_back(transform);
        }
        writer.AddObject(*go, 2 * i + 1);
        writer.AddObject(*transform, 2 * i + 2);
        gameObjects.push_back(go);
    }
    if (!writer.WriteToFile(path))
        std::abort();
    // The links were made by hand, without hierarchies: cut them before destroying.
    for (GameObject* go : gameObjects)
    {
        Transform* transform = static_cast<Transform*>(go->GetComponentPtrAtIndex(0));
        transform->GetChildrenInternal().clear();
        transform->SetParentInternal(nullptr);
        go->GetComponentContainerInternal().clear();
    }
    UnloadAllObjects();
}
} // namespace bench
