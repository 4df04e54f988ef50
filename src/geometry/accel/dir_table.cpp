// Turned cylinders along any number of directions. The index guards a few
// axes for every ray (a ray leaning too little off one of them skips no
// operand); the axes beyond those become dir tubes. A dir tube's box holds
// only for rays that lean off its axis by the tube's guard, |dir x u|^2 >=
// least: rays within that narrow cone of the axis (either way along it)
// must visit what the box bounds instead, whatever the hierarchy says. A
// grid over the sphere of directions lists, for every cell, the operands
// whose boxes some direction in the cell may not rely on; a ray looks up
// its own cell, and tests each listed use's guard itself.
//
// Why the lists are enough: a cell is the set of directions whose largest
// component is along the face's axis (of that sign) and whose other two,
// divided by its size, fall in the cell's square. A ray with |dir|^2 in
// [0.999, 1.001] fails the guard only where len2 sin^2(theta) < least,
// theta its angle to the axis or its opposite: sin(theta) < sqrt(least /
// 0.999), theta < alpha. Its unit direction is then within alpha of u or
// -u, so each of its components is within alpha of theirs, and the
// quotients the lookup takes lie in the box that interval division gives
// (the whole face where the face's own component may come near 0). Every
// cell of that box lists the use. Rounding: alpha is 1e-9 larger than the
// angle the guard asks for, so a failing direction's quotients lie at
// least 1e-9 inside the box (their divisor, a unit direction's component,
// is at most 1); the box and the lookup's quotients each round by a few
// 1e-16, the box is widened by 1e-12 more, and both take a quotient to its
// cell by the same operations, which keep order.
#include <algorithm>
#include <cmath>

#include "geometry/accel/builder.h"

namespace accel_detail {

namespace {

constexpr double angle_slack = 1e-9;
// A direction's cell is read off its quotients u / m, each rounded and then
// scaled and truncated: within 1e-15 of the quotient exactly computed.
// Bounds on the quotients grown by this reach every cell that rounding
// can give.
constexpr double quotient_slack = 1e-12;

// Axes within 1e-9 of each other (either way along them) are one dir tube.
// An axis is filed under its components, each rounded down to a grid of
// axis_grid: two unit axes that close differ by far less than a tenth of a
// step in each component, so the one looked for, taken one way or the
// other, lies in the filed one's grid cell, or in the next one along a
// component that lies within a tenth of a step of the cell's edge.
constexpr double axis_grid = 1e-6;

std::uint64_t axis_key(const long long k[3]) {
    constexpr long long offset = 1 << 20;  // a component over the grid is within 2^20
    std::uint64_t key = 0;
    for (int a = 0; a < 3; ++a) key = key << 21 | static_cast<std::uint64_t>(k[a] + offset);
    return key;
}

void axis_cell(const double axis[3], double sign, long long k[3]) {
    for (int a = 0; a < 3; ++a) k[a] = static_cast<long long>(std::floor(sign * axis[a] / axis_grid));
}

}  // namespace

int Builder::guard_or_dir(const Tube& tube) {
    if (guard_tube(tube, tube_guards)) return -1;
    // As guard_tube has it: 1e-8 of lean covers the axis's difference from
    // one already listed, within 1e-9 of it, and the rounding of the test.
    const double least = std::pow(std::sqrt(tube.guard) + 1e-8, 2);
    // The first listed tube along the same axis, as a scan in order finds it.
    double axis[3];
    for (int a = 0; a < 3; ++a) axis[a] = static_cast<double>(tube.axis[a]);
    int found = -1;
    for (double sign : {1.0, -1.0}) {
        long long k[3];
        axis_cell(axis, sign, k);
        long long from[3], to[3];
        for (int a = 0; a < 3; ++a) {
            const double within = sign * axis[a] / axis_grid - static_cast<double>(k[a]);
            from[a] = k[a] - (within < 0.1 ? 1 : 0);
            to[a] = k[a] + (within > 0.9 ? 1 : 0);
        }
        long long near[3];
        for (near[0] = from[0]; near[0] <= to[0]; ++near[0])
            for (near[1] = from[1]; near[1] <= to[1]; ++near[1])
                for (near[2] = from[2]; near[2] <= to[2]; ++near[2]) {
                    auto cell = dir_tube_cells.find(axis_key(near));
                    if (cell == dir_tube_cells.end()) continue;
                    for (int t : cell->second)
                        if ((found < 0 || t < found) && same_axis(dir_tubes[static_cast<size_t>(t)].axis, tube.axis))
                            found = t;
                }
    }
    if (found >= 0) {
        dir_tubes[static_cast<size_t>(found)].least = std::max(dir_tubes[static_cast<size_t>(found)].least, least);
        return found;
    }
    DirTube d{};
    for (int a = 0; a < 3; ++a) d.axis[a] = static_cast<double>(tube.axis[a]);
    d.least = least;
    dir_tubes.push_back(d);
    const int t = static_cast<int>(dir_tubes.size()) - 1;
    // Filed as it is: the lookup above takes an axis either way along it.
    long long k[3];
    axis_cell(axis, 1.0, k);
    dir_tube_cells[axis_key(k)].push_back(t);
    return t;
}

void build_dir_table(const std::vector<Builder::DirTube>& tubes, const DirectionTable& cones,
                     std::vector<Node>& nodes, DirTable& table) {
    const size_t tube_count = tubes.size();
    // The cones' guards are numbered after the dir tubes from here on.
    auto number = [&](int& dir) {
        if (dir >= Builder::cone_dir_base) dir = static_cast<int>(tube_count) + dir - Builder::cone_dir_base;
    };
    // Each guard's uses in the order of the nodes: counted, then placed.
    table = DirTable{};
    table.tube_count = static_cast<int>(tube_count);
    table.use_start.assign(tube_count + cones.guards.size() + 1, 0);
    for (Node& n : nodes) {
        number(n.dir_tube);
        if (!n.has_part()) continue;
        for (Node::DirSlot& slot : n.edit().dir_uses) {
            number(slot.tube);
            ++table.use_start[static_cast<size_t>(slot.tube) + 1];
        }
    }
    for (size_t t = 1; t < table.use_start.size(); ++t) table.use_start[t] += table.use_start[t - 1];
    table.uses.resize(static_cast<size_t>(table.use_start.back()));
    {
        std::vector<int> next(table.use_start.begin(), table.use_start.end() - 1);
        for (const Node& n : nodes)
            for (const Node::DirSlot& slot : n.part().dir_uses)
                table.uses[static_cast<size_t>(next[static_cast<size_t>(slot.tube)]++)] = {n.self, slot.pos, slot.tube};
    }
    if (tubes.empty()) return;
    for (const Builder::DirTube& t : tubes) {
        AxisGuard g{};
        for (int a = 0; a < 3; ++a) g.axis[a] = t.axis[a];
        g.least = t.least;
        table.guards.push_back(g);
    }
    // A thirtieth of a radian a cell or finer, with more tubes: axes that
    // crowd a few directions (holes tilted a little off one) then still
    // share few cells, so that a ray reads few guards.
    int cells = 64;
    while (cells < 512 && static_cast<double>(cells) * cells < 64.0 * static_cast<double>(tubes.size())) cells *= 2;
    const int count = 6 * cells * cells;
    // (cell, tube), the tubes in order.
    std::vector<std::pair<int, int>> in_cell;
    for (size_t t = 0; t < tubes.size(); ++t) {
        // Every direction failing the guard is within alpha of u or -u, so
        // its components within alpha of theirs (the chord is shorter than
        // the arc): on each face the cap's quotients lie in the box those
        // bounds give, and quotient_slack either way of it covers the
        // lookup's rounding of its quotient and cell.
        const double alpha =
            std::asin(std::min(1.0, std::sqrt(tubes[t].least / 0.999) * (1 + 1e-9))) + angle_slack;
        for (double sense : {1.0, -1.0}) {
            const double w[3] = {sense * tubes[t].axis[0], sense * tubes[t].axis[1], sense * tubes[t].axis[2]};
            for (int face = 0; face < 6; ++face) {
                const int k = face / 2;
                const double sign = face % 2 == 0 ? 1.0 : -1.0;
                const double near_lo = sign * w[k] - alpha, near_hi = sign * w[k] + alpha;
                // A direction looks up this face only where this component
                // is its largest, so at least 1 / sqrt 3 of a unit
                // direction: the cap, whose component here is at most
                // near_hi, may miss the face altogether (an axis across
                // it, where the quotients below would give it whole).
                if (!(near_hi >= 0.5773)) continue;
                int range[2][2] = {{0, cells - 1}, {0, cells - 1}};
                if (near_lo > 1e-3) {
                    for (int c = 0; c < 2; ++c) {
                        const double a = w[(k + 1 + c) % 3] - alpha, b = w[(k + 1 + c) % 3] + alpha;
                        const double lo = std::min(a / near_lo, a / near_hi) - quotient_slack;
                        const double hi = std::max(b / near_lo, b / near_hi) + quotient_slack;
                        auto index = [&](double q) {
                            double x = std::floor((std::clamp(q, -1.0, 1.0) + 1) * 0.5 * cells);
                            return static_cast<int>(std::clamp(x, 0.0, static_cast<double>(cells - 1)));
                        };
                        range[c][0] = index(lo);
                        range[c][1] = index(hi);
                    }
                }
                for (int i = range[0][0]; i <= range[0][1]; ++i)
                    for (int j = range[1][0]; j <= range[1][1]; ++j)
                        in_cell.emplace_back((face * cells + i) * cells + j, static_cast<int>(t));
            }
        }
    }
    // By cell, keeping the tubes' order (a counting sort), each once.
    table.cells = cells;
    table.start.assign(static_cast<size_t>(count) + 1, 0);
    for (const auto& [cell, t] : in_cell) ++table.start[static_cast<size_t>(cell) + 1];
    for (size_t c = 0; c < static_cast<size_t>(count); ++c) table.start[c + 1] += table.start[c];
    std::vector<int> sorted(in_cell.size());
    std::vector<int> next(table.start.begin(), table.start.end() - 1);
    for (const auto& [cell, t] : in_cell) sorted[static_cast<size_t>(next[static_cast<size_t>(cell)]++)] = t;
    table.listed.reserve(sorted.size());
    for (size_t c = 0; c < static_cast<size_t>(count); ++c) {
        const int from = table.start[c], to = table.start[c + 1];
        table.start[c] = static_cast<int>(table.listed.size());
        for (int k = from; k < to; ++k)
            if (k == from || sorted[static_cast<size_t>(k)] != sorted[static_cast<size_t>(k) - 1])
                table.listed.push_back(sorted[static_cast<size_t>(k)]);
    }
    table.start[static_cast<size_t>(count)] = static_cast<int>(table.listed.size());
}

}  // namespace accel_detail
