#pragma once
// The main camera: the camera of the first "MainCamera"-tagged game object whose camera is
// enabled, in the order of the tagged list. Main thread only.

class Camera;

Camera* FindMainCamera();
