#include "geometry/accel/fold.h"

#include <algorithm>

#include "geometry/accel/preconditions.h"

namespace accel_detail {

namespace {

void eval_leaf(const Node& n, int pos, Ray& r) {
    SpanList spans;
    leaf_spans(n, r, spans);
    IsectList& out = r.list(pos);
    out.count = spans.count;
    for (int i = 0; i < spans.count; ++i)
        out.isects[i] = Isect{spans.spans[i].t, n.shape, spans.spans[i].entering, 0};
}

void swap_lists(Ray& r, int a, int b) {
    if (a != b) std::swap(r.lists[a], r.lists[b]);
}

void sort_positions(int* p, int count) { std::sort(p, p + count); }

// A leaning chain folded from its end: the list so far at pos, each next
// operand at pos + 1, the two joined by the combination between them.
// Whether the combination takes the right operand's list as it is when
// that fills the whole line (a union with overlap), never reading the left
// one.
bool takes_whole_right(const Shape& node) {
    return combining(merge_rule_of(node), node.overlap, RightList::whole_line) == Take::right;
}

// The recursion evaluates a left-leaning chain's operands from its right
// end, and stops where one settles the rest: one that fills the whole line
// under a union, an empty one under an intersection. The last operands
// (up to lean_window of them) are evaluated first, into the lists above
// pos, so that the fold stops there too; the others, if it must go on, are
// folded as usual above them, and the held ones combined in their order.
// True when that settled the list at pos.
bool fold_from_right(const Node& n, const int* met, int count, int pos, Ray& r, int op_base) {
    const bool all = n.kind == NodeKind::all_of;
    const int window = std::min(count - 1, lean_window);
    const int scratch = pos + 1 + window;
    int held = 0, from = -1;
    for (; held < window; ++held) {
        const int a = count - 1 - held, p = met[a], slot = pos + 1 + held;
        eval(n.ops[static_cast<size_t>(p)], slot, r, op_base);
        const Shape& gap = *n.gaps[static_cast<size_t>(p - 1)].node;
        if (all && list_is_empty(r.list(slot))) {
            r.list(pos).count = 0;
            return true;
        }
        if (!all && takes_whole_right(gap) && list_is_whole_line(r.list(slot))) {
            from = a;
            break;
        }
    }
    if (from < 0) {
        // Nothing settled: the operands before the window, folded above it.
        // Every evaluation works above the held lists.
        const int last = count - 1 - window;
        eval(n.ops[static_cast<size_t>(met[0])], scratch, r, op_base);
        swap_lists(r, pos, scratch);
        for (int a = 1; a <= last; ++a) {
            if (all && list_is_empty(r.list(pos))) return true;
            const int p = met[a];
            eval(n.ops[static_cast<size_t>(p)], scratch, r, op_base);
            combine(*n.gaps[static_cast<size_t>(p - 1)].node, r, pos, scratch, pos, scratch + 1);
        }
        from = last;
    } else {
        swap_lists(r, pos, pos + 1 + (count - 1 - from));
    }
    for (int a = from + 1; a < count; ++a) {
        if (all && list_is_empty(r.list(pos))) return true;
        const int p = met[a];
        combine(*n.gaps[static_cast<size_t>(p - 1)].node, r, pos, pos + 1 + (count - 1 - a), pos, scratch);
    }
    return true;
}

void eval_lean(const Node& n, const int* met, int count, int pos, Ray& r, int sbase) {
    const bool all = n.kind == NodeKind::all_of;
    const bool left = n.lean == Node::Lean::left;
    const int op_base = sbase + 2 * static_cast<int>(n.ops.size());
    // A ray that culls nothing evaluates what the recursion would, no more.
    if (left && !r.cull && count > 1 && fold_from_right(n, met, count, pos, r, op_base)) return;
    int first = left ? met[0] : met[count - 1];
    eval(n.ops[static_cast<size_t>(first)], pos, r, op_base);
    for (int a = 1; a < count; ++a) {
        if (all && list_is_empty(r.list(pos))) return;
        int p = left ? met[a] : met[count - 1 - a];
        // A right-leaning union whose list so far fills the whole line
        // takes it as it is: the recursion never evaluates the rest.
        if (!left && !all && takes_whole_right(*n.gaps[static_cast<size_t>(p)].node) &&
            list_is_whole_line(r.list(pos)))
            continue;
        eval(n.ops[static_cast<size_t>(p)], pos + 1, r, op_base);
        if (left)
            combine(*n.gaps[static_cast<size_t>(p - 1)].node, r, pos, pos + 1, pos, pos + 2);
        else
            combine(*n.gaps[static_cast<size_t>(p)].node, r, pos + 1, pos, pos, pos + 2);
    }
}

}  // namespace

void combine(const Shape& node, Ray& r, int l, int rr, int into, int scratch) {
    const MergeRule rule = merge_rule_of(node);
    const IsectList& a = r.list(l);
    const IsectList& b = r.list(rr);
    // Without overlap the right list is not read.
    const Take take =
        node.overlap ? combining(rule, true, right_list_of(b)) : combining(rule, false, RightList::other);
    switch (take) {
        case Take::left: swap_lists(r, into, l); return;
        case Take::right: swap_lists(r, into, rr); return;
        case Take::nothing: r.list(into).count = 0; return;
        case Take::merged: merge_lists(rule, a, b, r.list(scratch)); break;
        case Take::concatenated: concat_lists(a, b, r.list(scratch)); break;
    }
    swap_lists(r, into, scratch);
}

int operands_met(const Node& n, const Ray& r, int* out, double lo, double hi) {
    const ChainPart& part = n.part();
    int count = 0;
    if (!part.wide.empty()) {
        // Every visit adds at most three, and no side of a split is under an
        // eighth, so even the 4 million nodes the tree budget allows stay
        // below 120 levels: far inside the stack.
        int stack[512];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const WideNode& w = part.wide[static_cast<size_t>(stack[--top])];
            float t0[4];
            int met = children_met(w, r, widen_down(lo), widen_up(hi), t0);
            for (int i = 0; i < 4; ++i) {
                if (!(met & (1 << i))) continue;
                if (w.child[i] < 0)
                    out[count++] = -w.child[i] - 1;
                else
                    stack[top++] = w.child[i];
            }
        }
    }
    for (int pos : part.loose)
        if (may_meet(r, r.node(n.ops[static_cast<size_t>(pos)]))) out[count++] = pos;
    sort_positions(out, count);
    if (r.failing_count > 0) {
        // Those whose boxes in the hierarchy do not hold for this direction,
        // unless their own boxes rule the line out; each once.
        const int found = count;
        r.for_unsafe(n, [&](int p) {
            if (!std::binary_search(out, out + found, p) && may_meet(r, r.node(n.ops[static_cast<size_t>(p)])))
                out[count++] = p;
        });
        if (count != found) {
            sort_positions(out, count);
            count = static_cast<int>(std::unique(out, out + count) - out);
        }
    }
    return count;
}

// The operands left out are those whose lists are provably empty, which
// changes nothing (the empty operand lemma); the rest go in their written
// order, with the combination the tree has between them.
void eval_fold(const Node& n, const int* met, int count, int pos, Ray& r, int sbase) {
    const ChainPart& part = n.part();
    if (count == 0) {
        r.list(pos).count = 0;
        return;
    }
    if (n.lean != Node::Lean::neither) {
        eval_lean(n, met, count, pos, r, sbase);
        return;
    }
    const bool all = n.kind == NodeKind::all_of;
    const int width = static_cast<int>(n.ops.size());
    int* pending = r.scratch + sbase + width;
    const int op_base = sbase + 2 * width;
    int held = 0, waiting = 0;
    auto join = [&](int g) {
        int upper = pos + held - 1, lower = pos + held - 2;
        int l = n.left_to_right ? lower : upper;
        int rr = n.left_to_right ? upper : lower;
        combine(*n.gaps[static_cast<size_t>(g)].node, r, l, rr, lower, pos + held);
        --held;
        return !(all && list_is_empty(r.list(lower)));
    };
    for (int a = 0; a < count; ++a) {
        int idx = n.left_to_right ? a : count - 1 - a;
        int p = met[idx];
        if (a > 0) {
            int prev = met[n.left_to_right ? idx - 1 : idx + 1];
            int g = joining_gap(n, part, std::min(prev, p), std::max(prev, p));
            while (waiting > 0 && n.gaps[static_cast<size_t>(pending[waiting - 1])].depth >
                                      n.gaps[static_cast<size_t>(g)].depth) {
                if (!join(pending[--waiting])) {
                    r.list(pos).count = 0;
                    return;
                }
            }
            pending[waiting++] = g;
        }
        eval(n.ops[static_cast<size_t>(p)], pos + held, r, op_base);
        ++held;
        // One empty operand empties a whole intersection (the empty
        // operand lemma, preconditions.h).
        static_assert(combining(MergeRule::isect, true, RightList::empty) == Take::nothing);
        if (all && list_is_empty(r.list(pos + held - 1))) {
            r.list(pos).count = 0;
            return;
        }
    }
    while (waiting > 0) {
        if (!join(pending[--waiting])) {
            r.list(pos).count = 0;
            return;
        }
    }
}

namespace {

void eval_any_of(const Node& n, int pos, Ray& r, int sbase) {
    if (!r.cull) {
        eval_fold(n, n.live.data(), static_cast<int>(n.live.size()), pos, r, sbase);
        return;
    }
    int* met = r.scratch + sbase;
    int count = operands_met(n, r, met);
    eval_fold(n, met, count, pos, r, sbase);
}

void eval_all_of(const Node& n, int pos, Ray& r, int sbase) {
    if (r.cull) {
        for (int op : n.ops) {
            if (!may_meet(r, r.node(op))) {
                r.list(pos).count = 0;
                return;
            }
        }
    }
    eval_fold(n, n.live.data(), static_cast<int>(n.live.size()), pos, r, sbase);
}

void eval_extent(const Node& n, int pos, Ray& r, int sbase) {
    if (bound_rules_out(n, pos, r, sbase)) return;
    eval(n.ops[0], pos, r, sbase);
}

}  // namespace

bool bound_rules_out(const Node& n, int pos, Ray& r, int sbase) {
    if (!bound_needed(n, r)) return false;
    eval(n.ops[1], pos, r, sbase);
    return list_is_empty(r.list(pos));
}

void eval(int node, int pos, Ray& r, int sbase) {
    const Node& n = r.node(node);
    switch (n.kind) {
        case NodeKind::leaf: eval_leaf(n, pos, r); return;
        case NodeKind::never: r.list(pos).count = 0; return;
        case NodeKind::any_of: eval_any_of(n, pos, r, sbase); return;
        case NodeKind::all_of: eval_all_of(n, pos, r, sbase); return;
        case NodeKind::minus: eval_minus(n, pos, r, sbase); return;
        case NodeKind::extent: eval_extent(n, pos, r, sbase); return;
    }
}

}  // namespace accel_detail

using namespace accel_detail;

void accel_intersect(const ShapeAccel& accel, Xyz start, Xyz dir, IsectPool& pool) {
    Ray r(accel, start, dir, pool);
    const Node& top = r.node(accel.top);
    if (r.cull && !top_may_meet(r, top)) {
        r.list(0).count = 0;
        return;
    }
    if (r.cull) r.take_lanes();
    eval(accel.top, 0, r, 0);
}
