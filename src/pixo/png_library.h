// libpng for pixo's PNG reader and writer: errors jump back to the caller's
// jump point (png_jmpbuf), warnings vanish, and nothing is printed.
#pragma once

#include <png.h>

inline void pixo_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void pixo_png_warning(png_structp, png_const_charp) {}
