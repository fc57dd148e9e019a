#include "runtime/camera/RenderManagerStandIn.h"

namespace
{
int s_Changes = 0;
}

void RenderManager::OnWindowSizeHasChanged()
{
    ++s_Changes;
}

int RenderManager::GetWindowSizeChangeCountStandIn()
{
    return s_Changes;
}

Camera* RenderManager::GetCurrentCameraPtr()
{
    return nullptr;
}
