#pragma once
// A scene of cameras for the tests that check cameras against peers.

#include "runtime/camera/Camera.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"

#include <cstdint>

namespace cameratest
{
// Four cameras of different projections, poses and viewports (a new camera's viewport is
// empty until it is reset: the data gives every one).
inline constexpr const char kCameraScene[] = R"(
file level0
object 1 GameObject
  m_Name = "wide"
  m_Component = [{component: @2}, {component: @3}]
object 2 Transform
  m_GameObject = @1
  m_LocalPosition = {x: 0, y: 1, z: -10}
object 3 Camera
  m_GameObject = @1
  m_NormalizedViewPortRect = {x: 0, y: 0, width: 1, height: 1}

object 11 GameObject
  m_Name = "tele"
  m_Component = [{component: @12}, {component: @13}]
object 12 Transform
  m_GameObject = @11
  m_LocalPosition = {x: 4, y: -2, z: 7}
  m_LocalRotation = {x: 0.1, y: 0.3, z: -0.2, w: 0.9273618}
object 13 Camera
  m_GameObject = @11
  "field of view" = 35
  "near clip plane" = 1
  "far clip plane" = 500
  m_NormalizedViewPortRect = {x: 0.25, y: 0.1, width: 0.5, height: 0.7}

object 21 GameObject
  m_Name = "map"
  m_Component = [{component: @22}, {component: @23}]
object 22 Transform
  m_GameObject = @21
  m_LocalPosition = {x: -3, y: 20, z: 1}
  m_LocalRotation = {x: 0.7071068, y: 0, z: 0, w: 0.7071068}
object 23 Camera
  m_GameObject = @21
  orthographic = true
  m_NormalizedViewPortRect = {x: 0, y: 0, width: 1, height: 1}
  "orthographic size" = 3
  "near clip plane" = -2
  "far clip plane" = 40

object 31 GameObject
  m_Name = "corner"
  m_Component = [{component: @32}, {component: @33}]
object 32 Transform
  m_GameObject = @31
  m_LocalPosition = {x: 1, y: 1, z: 1}
  m_LocalRotation = {x: 0, y: 0.9238795, z: 0, w: 0.3826834}
object 33 Camera
  m_GameObject = @31
  "field of view" = 90
  "near clip plane" = 0.05
  "far clip plane" = 2000
  m_NormalizedViewPortRect = {x: 0.5, y: 0.5, width: 0.5, height: 0.5}
)";


// The cameras' local identifiers in "level0".
inline constexpr std::int64_t kCameraSceneCameras[] = {3, 13, 23, 33};

// A camera of the written scene, loaded through the persistent manager.
inline Camera* LoadCamera(std::int64_t localIdentifier)
{
    return dynamic_cast<Camera*>(static_cast<Object*>(
        PPtr<Object>(GetPersistentManager().GetInstanceIDFromPathAndFileID("level0", localIdentifier))));
}
} // namespace cameratest
