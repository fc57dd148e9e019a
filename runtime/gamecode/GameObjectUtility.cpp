#include "runtime/gamecode/GameObjectUtility.h"

Plenx::Component* AddComponent(GameObject&, const Plenx::Type*, ScriptingClassPtr, core::string*)
{
    return nullptr;
}

Plenx::Component* AddComponent(GameObject&, const char*, core::string*)
{
    return nullptr;
}

void AddComponentsFromVAList(GameObject&, const char*, va_list) {}

void AddComponents(GameObject&, const char*, ...) {}

bool CanReplaceComponent(Plenx::Component&, const Plenx::Type*, core::string*)
{
    return true;
}

bool CanRemoveComponent(Plenx::Component&, core::string*)
{
    return true;
}
