/*
 * Inverts 3x3 matrices by cofactors and uses the result to express points along a frame's own
 * axes. frame_coords reads the stored inverse, not the axes, so frame_update_inverse has to
 * succeed after an axis changes before coordinates are asked for.
 */
#include "geometry/matrix.h"

namespace {

// The two indices other than k, in increasing order.
void others(int k, int& first, int& second) {
    first = k == 0 ? 1 : 0;
    second = k == 2 ? 1 : 2;
}

}  // namespace

double mat3_cofactor(const Mat3& m, int i, int j) {
    int r1, r2, c1, c2;
    others(i, r1, r2);
    others(j, c1, c2);
    double minor = m.at(r1, c1) * m.at(r2, c2) - m.at(r1, c2) * m.at(r2, c1);
    return (i + j) % 2 != 0 ? -minor : minor;
}

int mat3_invert(const Mat3& m, Mat3& out) {
    double cof[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) cof[i][j] = mat3_cofactor(m, i, j);
    double det = m.at(0, 0) * cof[0][0] + m.at(0, 1) * cof[0][1] + m.at(0, 2) * cof[0][2];
    if (det == 0.0) return 0;
    double k = 1.0 / det;
    // The inverse is the transposed cofactor matrix over the determinant, hence cof[j][i]. m is no
    // longer read by now, so out may be the same matrix.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.m[3 * i + j] = k * cof[j][i];
    return 1;
}

int frame_update_inverse(Frame& f) {
    const Mat3 axes = {{f.axis_u.x, f.axis_v.x, f.axis_w.x,
                        f.axis_u.y, f.axis_v.y, f.axis_w.y,
                        f.axis_u.z, f.axis_v.z, f.axis_w.z}};
    return mat3_invert(axes, f.inverse);
}

// With origin (1, 0, 0), axis_u (2, 0, 0) and the other axes of unit length along y and z, the
// point (5, 0, 0) gives d.x = 4 and u = 2.
void frame_coords(const Frame& f, Xyz p, double& u, double& v, double& w) {
    Xyz d = xyz_sub(p, f.origin);
    const double* r = f.inverse.m;
    u = r[0] * d.x + r[1] * d.y + r[2] * d.z;
    v = r[3] * d.x + r[4] * d.y + r[5] * d.z;
    w = r[6] * d.x + r[7] * d.y + r[8] * d.z;
}
