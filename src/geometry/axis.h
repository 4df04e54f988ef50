// The three coordinate axes, so that a transformation along or about one
// axis is written once for all three.
#pragma once

#include "geometry/xyz.h"

enum class Axis : int { x = 0, y, z };

// The coordinate of v along axis.
inline double& xyz_along(Xyz& v, Axis axis) {
    switch (axis) {
        case Axis::x: return v.x;
        case Axis::y: return v.y;
        case Axis::z: return v.z;
    }
    return v.x;
}

inline Xyz xyz_rot(Xyz v, Axis axis, double angle) {
    switch (axis) {
        case Axis::x: return xyz_rot_x(v, angle);
        case Axis::y: return xyz_rot_y(v, angle);
        case Axis::z: return xyz_rot_z(v, angle);
    }
    return v;
}
