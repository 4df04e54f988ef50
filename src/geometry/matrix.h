// 3x3 matrices and the coordinate frames of the col_remap colour. A Frame
// keeps the inverse of its axis matrix, recomputed after every change of an
// axis; moving the origin leaves it alone.
#pragma once

#include "geometry/xyz.h"

// Row-major: element (i, j) is m[3 * i + j].
struct Mat3 {
    double m[9];
    double at(int i, int j) const { return m[3 * i + j]; }
};

struct Frame {
    Xyz origin;
    Xyz axis_u, axis_v, axis_w;
    Mat3 inverse;  // of the matrix whose columns are the three axes
};

// The signed cofactor C(i, j).
double mat3_cofactor(const Mat3& m, int i, int j);

// 1 and the inverse in out; 0, with out untouched, when the determinant is
// exactly zero. Nearly singular matrices are inverted.
int mat3_invert(const Mat3& m, Mat3& out);

// Inverts the axis matrix into f.inverse; on failure the old inverse stays.
int frame_update_inverse(Frame& f);

// Coordinates of p in the frame: p = origin + u axis_u + v axis_v + w axis_w.
void frame_coords(const Frame& f, Xyz p, double& u, double& v, double& w);
