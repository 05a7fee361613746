// SPDX-License-Identifier: GPL-3.0-or-later
// stb_image's decoders, built from the system's header (libstb-dev) in this
// one translation unit: only those of the formats pages come in, and no
// file access of its own (pages are read whole, and bounded, beforehand).
#include <cstdlib>

// Every block stb allocates starts zeroed: a progressive JPEG whose scans
// leave coefficients unset would otherwise read as whatever memory held,
// different from one run to the next.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(block, size) std::realloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb_image.h>
