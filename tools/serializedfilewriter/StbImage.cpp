// The PNG decoder of the texture descriptions, compiled from its header: the writer reads the
// images a description names (the player's own image decoding is not this).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
