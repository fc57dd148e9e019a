#include "runtime/2d/SpritesStandIn.h"

#include "runtime/baseclasses/Component.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/containers/DynamicArray.h"

#include <utility>

PLX_IMPLEMENT_CLASS(SortingGroup, 210, kClassIsSealed)
PLX_IMPLEMENT_CLASS(SpriteRenderer, 212, kClassIsSealed)
PLX_IMPLEMENT_CLASS(Sprite, 213, kClassNoFlags)
PLX_IMPLEMENT_CLASS(SpriteAtlas, 687078895, kClassNoFlags)

namespace
{
Plenx::Component* FindSpriteRenderer(const GameObject& gameObject)
{
    return gameObject.QueryComponentByType(TypeOf<SpriteRenderer>());
}

// A constexpr object at namespace scope, so the hooks stay valid for as long as they are
// installed.
constexpr SpriteLayoutHooks kSpriteLayoutHooks = {&FindSpriteRenderer, &GetSpriteOfSpriteRenderer};

// Owners detach what they attached, so the table is empty again before the memory
// manager goes away.
dynamic_array<std::pair<int, SpriteLayoutData>>& Sprites()
{
    static dynamic_array<std::pair<int, SpriteLayoutData>> s_Sprites(kMemDefault);
    return s_Sprites;
}

std::pair<int, SpriteLayoutData>* Find(int instanceID)
{
    for (std::pair<int, SpriteLayoutData>& entry : Sprites())
        if (entry.first == instanceID)
            return &entry;
    return nullptr;
}
} // namespace

void SpriteRenderer::InitializeClass()
{
    SetSpriteLayoutHooks(&kSpriteLayoutHooks);
}

void SpriteRenderer::CleanupClass()
{
    SetSpriteLayoutHooks(nullptr);
}

bool GetSpriteOfSpriteRenderer(const Plenx::Component& renderer, SpriteLayoutData& outSprite)
{
    const std::pair<int, SpriteLayoutData>* entry = Find(renderer.GetInstanceID());
    if (entry == nullptr)
        return false;
    outSprite = entry->second;
    return true;
}

void SetSpriteOfSpriteRendererStandIn(const Plenx::Component& renderer, const SpriteLayoutData* sprite)
{
    std::pair<int, SpriteLayoutData>* entry = Find(renderer.GetInstanceID());
    if (sprite != nullptr)
    {
        if (entry != nullptr)
            entry->second = *sprite;
        else
            Sprites().push_back(std::make_pair(renderer.GetInstanceID(), *sprite));
        return;
    }
    if (entry != nullptr)
    {
        *entry = Sprites().back();
        Sprites().pop_back();
        if (Sprites().empty())
            Sprites().clear();
    }
}

void Sprite::GenerateOutline(float detail, std::uint8_t alphaTolerance, bool holeDetection, SpritePaths& outPaths,
                             int level) const
{
    // The tracing parameters are only recorded; the result is always a copy of m_Outline,
    // replacing whatever outPaths held.
    ++m_OutlineRequests;
    m_LastDetail = detail;
    m_LastAlphaTolerance = alphaTolerance;
    m_LastHoleDetection = holeDetection;
    m_LastLevel = level;
    outPaths.clear();
    outPaths.resize_initialized(m_Outline.size());
    for (std::size_t i = 0; i < m_Outline.size(); ++i)
        outPaths[i].assign(m_Outline[i].begin(), m_Outline[i].end());
}
