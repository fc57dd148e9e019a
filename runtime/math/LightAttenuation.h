#pragma once
// How a local light's intensity falls off with distance, as a function of the squared
// distance over the squared range: the attenuation texture, the realtime-GI falloff tables
// and the forward light ordering all sample these.

// 1 / (25 t + 1), faded linearly to 0 between t = 0.64 and 1; 0 beyond 1 (t the squared
// distance over the squared range).
float LightAttenuateNormalized(float t);
// 1 / (25 d2 / r2 + 1): the falloff without the fade.
float LightAttenuateApprox(float d2, float r2);
