// Evaluation of a colour tree at a point of the scene. Reads the tree and
// its bitmaps and maps, changes nothing and allocates nothing, so any number
// of threads may evaluate one tree at once.
#pragma once

#include "colour/colour.h"

// a reduced modulo n, in [0, n] for n > 0 (n only for a negative multiple of n).
double wrap(double a, double n);

Rgb colour_eval(const Colour& c, Xyz p);
