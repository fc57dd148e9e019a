#pragma once
// Binding exports that the VR module's internal-call registration calls and that register
// no internal call in this player.

void ExportWebCamBindings();
void ExportWorldManagerBindings();
