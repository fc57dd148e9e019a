#include "runtime/camera/CameraTargetsStandIn.h"

dynamic_array<CameraTargetStandIn*>& GetCameraTargetsStandIn()
{
    static dynamic_array<CameraTargetStandIn*> s_Cameras;
    return s_Cameras;
}
