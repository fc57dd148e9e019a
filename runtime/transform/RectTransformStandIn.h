#pragma once
// The rect transform has landed; this name stays until its last includer moves on.
#include "runtime/transform/RectTransform.h"
