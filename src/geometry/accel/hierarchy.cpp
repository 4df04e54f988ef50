#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "geometry/accel/builder.h"

namespace accel_detail {

namespace {

// The operands of a hierarchy under construction, sorted once along each
// axis by the centres of their sizes (ties by position, so that the build
// is the same everywhere). A node's operands are one range of each order:
// after a split, each order is partitioned stably into the two sides, which
// keeps both sorted, so no level sorts again.
struct Orders {
    std::vector<int> along[3];
    std::vector<CullBox> seq;         // the sizes of one range in one order, for the sweeps
    std::vector<unsigned char> left;  // by op position: on the left side of the split being made
    std::vector<int> spare;           // room for a partition
    std::vector<double> right_area;   // the split heuristic's areas, by offset in the range
};

// box_hull into acc and box_area, the same arithmetic inline, for the
// split heuristic's sweeps.
inline void grow(CullBox& acc, const CullBox& b) {
    for (int a = 0; a < 3; ++a) {
        acc.side[0][a] = std::min(acc.side[0][a], b.side[0][a]);
        acc.side[1][a] = std::max(acc.side[1][a], b.side[1][a]);
    }
}

inline double area(const CullBox& b) {
    double x = b.side[1][0] - b.side[0][0], y = b.side[1][1] - b.side[0][1], z = b.side[1][2] - b.side[0][2];
    return x * y + y * z + z * x;
}

// Above this many operands a node's split is chosen among the boundaries of
// bins along each axis instead of between every two operands: the cost of
// a level then grows with the operands once, not with three sweeps.
constexpr int binned_above = 1024;
constexpr int bins = 32;

// The best split between every two operands of each order.
void swept_split(const std::vector<CullBox>& sizes, Orders& o, int first, int count, int least, int& best_axis,
                 int& best_split, double& best_cost) {
    // Mostly called for small ranges, so room is made as ranges need it.
    if (o.seq.size() < static_cast<size_t>(count)) {
        o.seq.resize(static_cast<size_t>(count));
        o.right_area.resize(static_cast<size_t>(count));
    }
    std::vector<double>& right_area = o.right_area;
    CullBox* seq = o.seq.data();
    for (int axis = 0; axis < 3; ++axis) {
        // The sizes in this order side by side, so that the sweeps read
        // memory in turn.
        for (int i = 0; i < count; ++i)
            seq[i] = sizes[static_cast<size_t>(o.along[axis][static_cast<size_t>(first + i)])];
        CullBox acc = seq[count - 1];
        for (int i = count - 1; i >= 1; --i) {
            grow(acc, seq[i]);
            right_area[static_cast<size_t>(i)] = area(acc);
        }
        acc = seq[0];
        for (int k = 1; k < count; ++k) {
            if (k > 1) grow(acc, seq[k - 1]);
            if (k < least || count - k < least) continue;
            double cost = area(acc) * k + right_area[static_cast<size_t>(k)] * (count - k);
            if (cost < best_cost) {
                best_cost = cost;
                best_axis = axis;
                best_split = k;
            }
        }
    }
}

// The best split at a boundary of bins of the operands' centres along each
// axis. A bin's number grows with the centre, so the operands of the bins
// before a boundary are a first part of the order along that axis, and the
// split is a place in it as the sweep's is. False when no boundary leaves
// each side its eighth.
bool binned_split(const std::vector<CullBox>& sizes, Orders& o, int first, int count, int least, int& best_axis,
                  int& best_split, double& best_cost) {
    bool found = false;
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<int>& order = o.along[axis];
        auto key = [&](int i) {
            const CullBox& b = sizes[static_cast<size_t>(order[static_cast<size_t>(first + i)])];
            return b.lo()[axis] + b.hi()[axis];
        };
        const double lo = key(0), hi = key(count - 1);
        if (!(hi > lo)) continue;
        const double scale = bins / (hi - lo);
        if (!std::isfinite(scale)) continue;
        CullBox box[bins];
        int in_bin[bins] = {};
        for (int i = 0; i < count; ++i) {
            const int b = std::min(bins - 1, static_cast<int>((key(i) - lo) * scale));
            const CullBox& s = sizes[static_cast<size_t>(order[static_cast<size_t>(first + i)])];
            if (in_bin[b]++ == 0)
                box[b] = s;
            else
                grow(box[b], s);
        }
        // Bin b's operands added to the hull acc of n operands.
        auto take = [&](CullBox& acc, int& n, int b) {
            if (in_bin[b] == 0) return;
            if (n == 0)
                acc = box[b];
            else
                grow(acc, box[b]);
            n += in_bin[b];
        };
        double right[bins];
        int right_count[bins];
        CullBox acc{};
        int n = 0;
        for (int b = bins - 1; b >= 1; --b) {
            take(acc, n, b);
            right[b] = n > 0 ? area(acc) : 0.0;
            right_count[b] = n;
        }
        n = 0;
        for (int b = 1; b < bins; ++b) {
            take(acc, n, b - 1);
            if (n < least || right_count[b] < least) continue;
            double cost = area(acc) * n + right[b] * right_count[b];
            if (cost < best_cost) {
                best_cost = cost;
                best_axis = axis;
                best_split = n;
                found = true;
            }
        }
    }
    return found;
}

// A binary hierarchy's inner node; its operands are its leaves, kept as
// codes in their parents, so that the build holds one record per inner
// node and none per operand. Its box is kept as the wide node that takes
// it as a child will hold it, in single precision from the origin, beside
// its area for the choice of which node to open.
struct BinaryNode {
    float side[6];  // low then high, by axis
    double area;
    int child[2];  // >= 0: an inner node; < 0: the operand at position -child - 1
};

// A binary hierarchy of the operands in [first, first + count) of the
// orders, one operand per leaf; widened below. Gives the code of its top
// (as a BinaryNode's child) and its box.
// boxes holds the box of every op position, and sizes the same with its
// unbounded sides brought in, for the split heuristics.
int build_binary(std::vector<BinaryNode>& bvh, const std::vector<CullBox>& boxes,
                 const std::vector<CullBox>& sizes, Orders& o, int first, int count, const double* origin,
                 CullBox& box) {
    auto at = [&](int axis, int i) { return o.along[axis][static_cast<size_t>(first + i)]; };
    if (count == 1) {
        const int pos = at(0, 0);
        box = boxes[static_cast<size_t>(pos)];
        return -(pos + 1);
    }
    // The split with the least surface area heuristic cost, on the axis
    // where it is least; no side smaller than an eighth, so that the
    // hierarchy stays shallow whatever the scene.
    const int least = std::max(1, count / 8);
    int best_axis = 0, best_split = count / 2;
    double best_cost = std::numeric_limits<double>::infinity();
    if (count <= binned_above || !binned_split(sizes, o, first, count, least, best_axis, best_split, best_cost))
        swept_split(sizes, o, first, count, least, best_axis, best_split, best_cost);
    for (int i = 0; i < count; ++i) o.left[static_cast<size_t>(at(best_axis, i))] = i < best_split;
    // A stable partition in one pass: the left side is written over the
    // range as it is read (never ahead of the reading), the right side set
    // aside and copied in after it.
    for (int axis = 0; axis < 3; ++axis) {
        if (axis == best_axis) continue;
        int* range = o.along[axis].data() + first;
        int* out = range;
        int* aside = o.spare.data();
        for (int i = 0; i < count; ++i) {
            const int pos = range[i];
            if (o.left[static_cast<size_t>(pos)] != 0)
                *out++ = pos;
            else
                *aside++ = pos;
        }
        std::copy(o.spare.data(), aside, out);
    }
    const int index = static_cast<int>(bvh.size());
    bvh.push_back(BinaryNode{});
    CullBox left_box, right_box;
    const int left = build_binary(bvh, boxes, sizes, o, first, best_split, origin, left_box);
    const int right = build_binary(bvh, boxes, sizes, o, first + best_split, count - best_split, origin, right_box);
    // The hull of the two sides' hulls: min and max are exact, so it is the
    // hull of the operands' boxes, taken without another pass over them.
    box = box_hull(left_box, right_box);
    BinaryNode& b = bvh[static_cast<size_t>(index)];
    for (int a = 0; a < 3; ++a) {
        b.side[a] = round_down_from(box.lo()[a], origin[a]);
        b.side[3 + a] = round_up_from(box.hi()[a], origin[a]);
    }
    b.area = box_area(box);
    b.child[0] = left;
    b.child[1] = right;
    return index;
}

// Up to four descendants of the binary hierarchy's node top (a code as
// build_binary gives) as the children of a wide node, into kids: the
// largest inner one is opened until there are four. Gives how many.
int wide_kids(const std::vector<BinaryNode>& bvh, int top, int kids[4]) {
    if (top < 0) {
        kids[0] = top;
        return 1;
    }
    int count = 0;
    kids[count++] = bvh[static_cast<size_t>(top)].child[0];
    kids[count++] = bvh[static_cast<size_t>(top)].child[1];
    while (count < 4) {
        int open = -1;
        for (int i = 0; i < count; ++i) {
            if (kids[i] < 0) continue;
            if (open < 0 || bvh[static_cast<size_t>(kids[i])].area > bvh[static_cast<size_t>(kids[open])].area)
                open = i;
        }
        if (open < 0) break;
        const BinaryNode& inner = bvh[static_cast<size_t>(kids[open])];
        kids[open] = inner.child[0];
        kids[count++] = inner.child[1];
    }
    return count;
}

// How many wide nodes widen makes from top, so that their room is made once.
size_t wide_count(const std::vector<BinaryNode>& bvh, int top) {
    int kids[4];
    const int count = wide_kids(bvh, top, kids);
    size_t made = 1;
    for (int i = 0; i < count; ++i)
        if (kids[i] >= 0) made += wide_count(bvh, kids[i]);
    return made;
}

// The wide node of the binary hierarchy's node top, and those below it.
int widen(const std::vector<BinaryNode>& bvh, const std::vector<CullBox>& boxes, int top, Node& n,
          const double* origin) {
    int kids[4];
    const int count = wide_kids(bvh, top, kids);
    ThinVector<WideNode>& wide = n.edit().wide;
    const int index = static_cast<int>(wide.size());
    wide.push_back(WideNode{});
    for (int i = 0; i < 4; ++i) {
        WideNode& w = wide[static_cast<size_t>(index)];
        for (int a = 0; a < 3; ++a) {
            w.side[a * 4 + i] = std::numeric_limits<float>::infinity();
            w.side[12 + a * 4 + i] = -std::numeric_limits<float>::infinity();
        }
        w.child[i] = 0;
    }
    for (int i = 0; i < count; ++i) {
        const int k = kids[i];
        float side[6];
        if (k < 0) {
            const CullBox& box = boxes[static_cast<size_t>(-k - 1)];
            for (int a = 0; a < 3; ++a) {
                side[a] = round_down_from(box.lo()[a], origin[a]);
                side[3 + a] = round_up_from(box.hi()[a], origin[a]);
            }
        } else {
            std::copy(bvh[static_cast<size_t>(k)].side, bvh[static_cast<size_t>(k)].side + 6, side);
        }
        const int child = k < 0 ? k : widen(bvh, boxes, k, n, origin);
        WideNode& w = wide[static_cast<size_t>(index)];
        for (int a = 0; a < 3; ++a) {
            w.side[a * 4 + i] = side[a];
            w.side[12 + a * 4 + i] = side[3 + a];
        }
        w.child[i] = child;
    }
    return index;
}

}  // namespace

// The keys in increasing order, ties by position: the order of the
// comparison sort below, in a few passes over the keys once they are many.
// Where the entries come in increasing position, as they do, each pass is
// stable, so ties keep that order; -0 and 0 are the same key, as they
// compare equal.
void sort_keys(std::vector<std::pair<double, int>>& keys) {
    auto by_key = [](const std::pair<double, int>& l, const std::pair<double, int>& r) {
        return l.first < r.first || (l.first == r.first && l.second < r.second);
    };
    constexpr size_t radix_from = 4096;
    bool plain = keys.size() >= radix_from;
    for (size_t i = 0; plain && i < keys.size(); ++i)
        plain = !std::isnan(keys[i].first) && (i == 0 || keys[i - 1].second < keys[i].second);
    if (!plain) {
        std::sort(keys.begin(), keys.end(), by_key);
        return;
    }
    // Each key as an unsigned number in the same order as the double.
    auto bits = [](double d) {
        const std::uint64_t b = std::bit_cast<std::uint64_t>(d == 0.0 ? 0.0 : d);
        return (b >> 63) != 0 ? ~b : b | (std::uint64_t{1} << 63);
    };
    constexpr int digit = 11, buckets = 1 << digit;
    std::vector<std::pair<double, int>> other(keys.size());
    std::vector<size_t> start(buckets);
    for (int shift = 0; shift < 64; shift += digit) {
        std::fill(start.begin(), start.end(), 0);
        for (const auto& k : keys) ++start[(bits(k.first) >> shift) & (buckets - 1)];
        // A pass whose digit is the same for every key would change nothing.
        if (std::find(start.begin(), start.end(), keys.size()) != start.end()) continue;
        size_t at = 0;
        for (size_t& c : start) at += std::exchange(c, at);
        for (const auto& k : keys) other[start[(bits(k.first) >> shift) & (buckets - 1)]++] = k;
        keys.swap(other);
    }
}

// Sorts the live operands into the hierarchy or the loose list.
// Operands bounded on every axis go into the hierarchy, and so do leaves
// bounded on some (cylinders, half-spaces), their unbounded sides brought
// in to a size beyond every leaf's for the split heuristics; the others
// are tested one by one.
void index_boxes(Node& n, const std::vector<CullBox>& boxes, const std::vector<Node>& nodes,
                 const double* origin) {
    // Beyond every finite side, at any scale.
    double far = 1e6;
    for (int pos : n.live)
        for (int a = 0; a < 3; ++a)
            for (double v : {boxes[static_cast<size_t>(pos)].lo()[a], boxes[static_cast<size_t>(pos)].hi()[a]})
                if (std::isfinite(v)) far = std::max(far, 4 * std::fabs(v));
    // The hierarchy's operands; while every one is bounded, the clamp
    // changes no side and the sizes are the boxes themselves.
    std::vector<int> items;
    bool all_bounded = true;
    for (int pos : n.live) {
        const CullBox& b = boxes[static_cast<size_t>(pos)];
        bool leaf = nodes[static_cast<size_t>(n.ops[static_cast<size_t>(pos)])].kind == NodeKind::leaf;
        // A side that is not a number would make the hierarchy's hulls
        // depend on the order they are taken in; tested one by one, it
        // bounds nothing.
        bool number = true;
        for (int a = 0; a < 3; ++a) number = number && !std::isnan(b.lo()[a]) && !std::isnan(b.hi()[a]);
        const bool bounded = box_bounded(b);
        if (!number || (!bounded && !(leaf && box_useful(b)))) {
            n.edit().loose.push_back(pos);
            continue;
        }
        items.push_back(pos);
        all_bounded = all_bounded && bounded;
    }
    if (items.empty()) return;
    std::vector<CullBox> clamped;
    if (!all_bounded) {
        clamped.resize(boxes.size());
        for (int pos : items) {
            const CullBox& b = boxes[static_cast<size_t>(pos)];
            CullBox& size = clamped[static_cast<size_t>(pos)];
            for (int a = 0; a < 3; ++a) {
                size.lo()[a] = std::clamp(b.lo()[a], -far, far);
                size.hi()[a] = std::clamp(b.hi()[a], -far, far);
            }
        }
    }
    const std::vector<CullBox>& sizes = all_bounded ? boxes : clamped;
    const size_t count = items.size();
    Orders o;
    {
        // By centre, ties by position, each key beside its position so that
        // the sort reads memory in turn.
        std::vector<std::pair<double, int>> keys(count);
        for (int axis = 0; axis < 3; ++axis) {
            for (size_t i = 0; i < count; ++i) {
                const int pos = items[i];
                const CullBox& b = sizes[static_cast<size_t>(pos)];
                keys[i] = {b.lo()[axis] + b.hi()[axis], pos};
            }
            sort_keys(keys);
            o.along[axis].resize(count);
            for (size_t i = 0; i < count; ++i) o.along[axis][i] = keys[i].second;
        }
    }
    std::vector<int>().swap(items);
    o.left.assign(boxes.size(), 0);
    o.spare.resize(count);
    std::vector<BinaryNode> binary;
    binary.reserve(count - 1);  // a binary tree with one operand a leaf
    CullBox hull;
    const int top = build_binary(binary, boxes, sizes, o, 0, static_cast<int>(count), origin, hull);
    // The orders are done with before the wide nodes are made.
    o = Orders{};
    n.edit().wide.reserve(wide_count(binary, top));
    widen(binary, boxes, top, n, origin);
}

// Sorts the live operands into the hierarchy, by their pboxes, or the
// loose list.
void index_operands(Node& n, const std::vector<Node>& nodes, const double* origin) {
    std::vector<CullBox> boxes;
    for (int op : n.ops) boxes.push_back(nodes[static_cast<size_t>(op)].pbox);
    // Only live operands go into the hierarchy (a difference's base is not
    // one of them).
    for (int pos : n.live) {
        const Node& op = nodes[static_cast<size_t>(n.ops[static_cast<size_t>(pos)])];
        if (op.dir_tube < 0) continue;
        // Its box off the cylinder's axis; rays along it visit it anyway.
        boxes[static_cast<size_t>(pos)] = op.part().dir_box;
        n.edit().dir_uses.push_back({op.dir_tube, pos});
    }
    index_boxes(n, boxes, nodes, origin);
}

// The chain's tame sphere operands, copied beside it for its walks.
void copy_spheres(Node& n, const std::vector<Node>& nodes) {
    bool any = false;
    for (int op : n.ops) any = any || nodes[static_cast<size_t>(op)].tame;
    if (!any) return;
    ThinVector<ChainSphere>& spheres = n.edit().spheres;
    spheres.resize(n.ops.size());
    for (size_t pos = 0; pos < n.ops.size(); ++pos) {
        const Node& op = nodes[static_cast<size_t>(n.ops[pos])];
        if (op.tame) spheres[pos] = {op.shape->solid.sphere, op.shape};
    }
}

}  // namespace accel_detail
