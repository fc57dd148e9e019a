/*
 * Links root transforms into a scene's intrusive root list and unlinks them, and keeps one
 * process-wide scene manager.
 */
#include "runtime/transform/SceneManagerStandIn.h"

#include "runtime/transform/Transform.h"

PlenxScene::~PlenxScene()
{
    // Each removal unlinks the front node, so the loop ends once the list is empty.
    while (!m_Roots.empty())
        RemoveRootFromScene(*m_Roots.begin()->GetData(), false);
}

void PlenxScene::AddRootToScene(PlenxScene& scene, Transform& transform)
{
    ListNode<Transform>& node = transform.GetSceneRootNode();
    // A node that is already linked, even into another scene, stays where it is.
    if (node.IsInList())
        return;
    scene.m_Roots.push_back(node);
    transform.SetSceneInternal(&scene);
}

void PlenxScene::RemoveRootFromScene(Transform& transform, bool)
{
    transform.GetSceneRootNode().RemoveFromList();
    transform.SetSceneInternal(nullptr);
}

RuntimeSceneManager& GetSceneManager()
{
    static RuntimeSceneManager s_SceneManager;
    return s_SceneManager;
}
