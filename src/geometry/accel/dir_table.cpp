// Turned cylinders along any number of directions. The index guards a few
// axes for every ray (a ray leaning too little off one of them skips no
// operand); the axes beyond those become dir tubes. A dir tube's box holds
// only for rays that lean off its axis by the tube's guard, |dir x u|^2 >=
// least: rays within that narrow cone of the axis (either way along it)
// must visit what the box bounds instead, whatever the hierarchy says. A
// grid over the sphere of directions lists, for every cell, the operands
// whose boxes some direction in the cell cannot rely on; a ray looks up
// its own cell only.
//
// Why the lists are enough: a cell is the set of directions whose largest
// component is along the face's axis and whose other two, divided by it,
// fall in the cell's square. Seen from the centre of the cube such a square
// is convex on the sphere, so every direction in it is within rho, the
// largest angle from the cell's centre direction c to a corner, of c. A
// ray with |dir|^2 in [0.999, 1.001] fails the tube's guard only where
// len2 sin^2(theta) < least, theta its angle to the axis or its opposite:
// sin(theta) < sqrt(least / 0.999), theta < alpha. So a cell farther than
// alpha + rho from both u and -u holds no direction that fails. The ray's
// own cell is found with a few roundings, each moving the quotients by an
// ulp: the slack added to every angle covers that.
#include <algorithm>
#include <cmath>

#include "geometry/accel/builder.h"

namespace accel_detail {

namespace {

constexpr double angle_slack = 1e-9;

void normalise(double v[3]) {
    double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int a = 0; a < 3; ++a) v[a] /= l;
}

// The direction of face point (u, v), each in [-1, 1].
void face_direction(int face, double u, double v, double out[3]) {
    const int k = face / 2;
    out[k] = face % 2 == 0 ? 1.0 : -1.0;
    out[(k + 1) % 3] = u;
    out[(k + 2) % 3] = v;
    normalise(out);
}

double angle_between(const double a[3], const double b[3]) {
    double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return std::acos(std::clamp(c, -1.0, 1.0));
}

}  // namespace

int Builder::guard_or_dir(const Tube& tube) {
    if (guard_tube(tube, tube_guards)) return -1;
    DirTube d{};
    for (int a = 0; a < 3; ++a) d.axis[a] = static_cast<double>(tube.axis[a]);
    // As guard_tube has it: 1e-8 of lean for the axis's rounding.
    d.least = std::pow(std::sqrt(tube.guard) + 1e-8, 2);
    dir_tubes.push_back(d);
    return static_cast<int>(dir_tubes.size()) - 1;
}

void build_dir_table(const std::vector<Builder::DirTube>& tubes, const std::vector<Node>& nodes,
                     DirTable& table) {
    std::vector<std::vector<DirUse>> by_tube(tubes.size());
    for (const Node& n : nodes)
        for (const Node::DirSlot& slot : n.dir_uses)
            by_tube[static_cast<size_t>(slot.tube)].push_back({n.self, slot.pos, slot.tube});
    table = DirTable{};
    if (tubes.empty()) return;
    for (const Builder::DirTube& t : tubes) {
        AxisGuard g{};
        for (int a = 0; a < 3; ++a) g.axis[a] = t.axis[a];
        g.least = t.least;
        table.guards.push_back(g);
    }
    // About a twentieth of a radian a cell: a few cells for each axis.
    const int cells = 16;
    const int count = 6 * cells * cells;
    // A cell is farther than alpha + rho from both u and -u where |c.u| <
    // cos(alpha + rho) = cos alpha cos rho - sin alpha sin rho, which the
    // sines and cosines of each once give without an arc cosine per pair.
    std::vector<double> cos_alpha(tubes.size()), sin_alpha(tubes.size());
    for (size_t t = 0; t < tubes.size(); ++t) {
        double alpha = std::asin(std::min(1.0, std::sqrt(tubes[t].least / 0.999) * (1 + 1e-9))) + angle_slack;
        cos_alpha[t] = std::cos(alpha);
        sin_alpha[t] = std::sin(alpha);
    }
    table.cells = cells;
    table.start.assign(static_cast<size_t>(count) + 1, 0);
    for (int face = 0; face < 6; ++face)
        for (int i = 0; i < cells; ++i)
            for (int j = 0; j < cells; ++j) {
                const double u0 = -1 + 2.0 * i / cells, u1 = -1 + 2.0 * (i + 1) / cells;
                const double v0 = -1 + 2.0 * j / cells, v1 = -1 + 2.0 * (j + 1) / cells;
                double centre[3], corner[3];
                face_direction(face, (u0 + u1) / 2, (v0 + v1) / 2, centre);
                double rho = 0.0;
                for (double u : {u0, u1})
                    for (double v : {v0, v1}) {
                        face_direction(face, u, v, corner);
                        rho = std::max(rho, angle_between(centre, corner));
                    }
                rho += angle_slack;
                const double cos_rho = std::cos(rho), sin_rho = std::sin(rho);
                const int cell = (face * cells + i) * cells + j;
                for (size_t t = 0; t < tubes.size(); ++t) {
                    const double* u = tubes[t].axis;
                    const double along = std::fabs(centre[0] * u[0] + centre[1] * u[1] + centre[2] * u[2]);
                    // The bound's own rounding, a few ulps, is inside the slack.
                    const double least = cos_alpha[t] * cos_rho - sin_alpha[t] * sin_rho - 1e-12;
                    if (along < least) continue;
                    for (const DirUse& use : by_tube[t]) table.uses.push_back(use);
                }
                table.start[static_cast<size_t>(cell) + 1] = static_cast<int>(table.uses.size());
            }
}

}  // namespace accel_detail
