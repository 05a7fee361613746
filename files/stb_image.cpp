// SPDX-License-Identifier: GPL-3.0-or-later
// stb_image's decoders, built from the system's header (libstb-dev) in this
// one translation unit: only those of the formats pages come in, and no
// file access of its own (pages are read whole, and bounded, beforehand).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb_image.h>
