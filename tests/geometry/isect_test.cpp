/*
 * Checks the ordered crossing lists a ray makes with a shape, from the bare list operations up to
 * whole shape trees. The first tests build small lists by hand and run clip, merge, concat and
 * copy on them, comparing t, shape and both flags entry by entry. The CombineRows tests then hold
 * the table of short cuts against the full merge on random lists. The IntersectShape tests shoot
 * rays through real trees: a pool is sized for the tree first, intersect_shape then works in that
 * pool, and the answer is read from pool[0].
 */
#include "geometry/isect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "geometry/expect_list.h"
#include "support/scene_builders.h"

namespace {

// A finite double, not an IEEE infinity. ShortCuts compares it exactly with the ends
// intersect_shape gives for a whole line, so it has to equal the value used there.
constexpr double inf = 1e20;

// A list built by hand, with room to spare.
struct HandList {
    std::unique_ptr<IsectList> list;
    // The entries are stored as given, without sorting or checking, so a test must list them in
    // rising t itself. Nothing compares their number with room either: a longer list needs a
    // larger room passed in.
    explicit HandList(std::initializer_list<Crossing> entries, int room = 8) {
        list = new_isect_list(room);
        for (const Crossing& c : entries)
            list->isects[list->count++] = Isect{c.t, c.shape, c.entering, c.reversed};
    }
    IsectList& operator*() { return *list; }
};

}  // namespace

// A capacity of 0 still gives a list object, not null, so a caller can tell an empty list from a
// failed one. Freeing takes ownership, hence the moves at the end.
TEST(IsectList, NewListsOfAnyCapacity) {
    auto empty = new_isect_list(0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->capacity, 0);
    EXPECT_EQ(empty->count, 0);
    auto some = new_isect_list(6);
    ASSERT_TRUE(some);
    EXPECT_EQ(some->capacity, 6);
    EXPECT_EQ(some->count, 0);
    EXPECT_TRUE(some->isects);
    free_isect_list(std::move(some));
    free_isect_list(std::move(empty));
}

// A list counts as the whole line when it enters at -inf and nothing ends it before inf. The
// closing entry at inf may be left out, as the second case shows, but a start at -1e19 is already
// too late.
TEST(IsectList, WholeLine) {
    struct Case {
        const char* name;
        HandList list;
        bool whole;
    };
    Case cases[] = {
        {"infinities", HandList{{-inf, nullptr, 1, 0}, {inf, nullptr, 0, 0}}, true},
        {"one entry from minus infinity", HandList{{-inf, nullptr, 1, 0}}, true},
        {"ends before infinity", HandList{{-inf, nullptr, 1, 0}, {5, nullptr, 0, 0}}, false},
        {"starts after minus infinity", HandList{{-1e19, nullptr, 1, 0}, {inf, nullptr, 0, 0}}, false},
        {"four entries", HandList{{-inf, nullptr, 1, 0}, {1, nullptr, 0, 0}, {2, nullptr, 1, 0},
                                  {inf, nullptr, 0, 0}},
         false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list_is_whole_line(*c.list), c.whole);
    }
}

// Clipping to tmin = 1e-8 drops spans that end before it and moves the start of a span that
// straddles it. With the span [-1, 1] the entry at -1 becomes one at 1e-8 and keeps its shape and
// reversed flag, so the list still opens with an entering entry.
TEST(IsectList, ClipCases) {
    // These addresses are only labels to compare; no Shape lives there, so nothing in these list
    // tests may follow them.
    Shape* a = reinterpret_cast<Shape*>(0x10);
    Shape* b = reinterpret_cast<Shape*>(0x20);
    struct Case {
        const char* name;
        HandList list;
        std::vector<Crossing> want;
    };
    Case cases[] = {
        {"start inside", HandList{{-1, a, 1, 1}, {1, b, 0, 0}}, {{1e-8, a, 1, 1}, {1, b, 0, 0}}},
        {"whole line", HandList{{-inf, a, 1, 0}, {inf, a, 0, 0}}, {{1e-8, a, 1, 0}, {inf, a, 0, 0}}},
        {"ahead", HandList{{2, a, 1, 0}, {3, b, 0, 0}}, {{2, a, 1, 0}, {3, b, 0, 0}}},
        {"behind", HandList{{-3, a, 1, 0}, {-2, b, 0, 0}}, {}},
        {"one span behind, one ahead",
         HandList{{-3, a, 1, 0}, {-2, b, 0, 0}, {4, b, 1, 1}, {5, a, 0, 0}},
         {{4, b, 1, 1}, {5, a, 0, 0}}},
        {"at exactly tmin is kept", HandList{{1e-8, a, 1, 0}, {3, b, 0, 0}},
         {{1e-8, a, 1, 0}, {3, b, 0, 0}}},
        {"empty", HandList{}, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        clip_list(*c.list, 1e-8);
        // The count has to be fatal on mismatch, since the loop below indexes the list by the
        // expected size.
        ASSERT_EQ(c.list.list->count, static_cast<int>(c.want.size()));
        for (size_t i = 0; i < c.want.size(); ++i) {
            const Isect& got = c.list.list->isects[i];
            EXPECT_EQ(got.t, c.want[i].t);
            EXPECT_EQ(got.shape, c.want[i].shape);
            EXPECT_EQ(got.entering, c.want[i].entering);
            EXPECT_EQ(got.reversed, c.want[i].reversed);
        }
    }
}

// An entry survives a merge only where the result changes between outside and inside, and its
// reversed flag is turned when it now crosses the other way. For diff, B's entering entry at 2
// ends the result [1, 2], so it comes out as leaving with reversed 1. For sdiff, A's leaving entry
// at 3 likewise opens the second span, [3, 4].
TEST(IsectList, MergeRules) {
    Shape* a = reinterpret_cast<Shape*>(0x10);
    Shape* b = reinterpret_cast<Shape*>(0x20);
    struct Case {
        const char* name;
        MergeRule rule;
        std::vector<Crossing> want;
    };
    // A is inside on [1, 3], B on [2, 4].
    const Case cases[] = {
        {"union", MergeRule::union_, {{1, a, 1, 0}, {4, b, 0, 0}}},
        {"isect", MergeRule::isect, {{2, b, 1, 0}, {3, a, 0, 0}}},
        {"diff", MergeRule::diff, {{1, a, 1, 0}, {2, b, 0, 1}}},
        {"sdiff", MergeRule::sdiff, {{1, a, 1, 0}, {2, b, 0, 1}, {3, a, 1, 1}, {4, b, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandList la{{1, a, 1, 0}, {3, a, 0, 0}};
        HandList lb{{2, b, 1, 0}, {4, b, 0, 0}};
        HandList out{};
        merge_lists(c.rule, *la, *lb, *out);
        ASSERT_EQ(out.list->count, static_cast<int>(c.want.size()));
        for (size_t i = 0; i < c.want.size(); ++i) {
            SCOPED_TRACE(i);
            const Isect& got = out.list->isects[i];
            EXPECT_EQ(got.t, c.want[i].t);
            EXPECT_EQ(got.shape, c.want[i].shape);
            EXPECT_EQ(got.entering, c.want[i].entering);
            EXPECT_EQ(got.reversed, c.want[i].reversed);
        }
    }
}

// Crossings at the same t are taken together before the result is judged. At t = 1 the union is
// inside both before and after, so neither entry is written and [0, 1] with [1, 2] gives one span
// [0, 2].
TEST(IsectList, MergeAtEqualTKeepsBOnly) {
    Shape* a = reinterpret_cast<Shape*>(0x10);
    Shape* b = reinterpret_cast<Shape*>(0x20);
    // Touching slabs merged: the leave of A and the enter of B at 1 cancel.
    HandList la{{0, a, 1, 0}, {1, a, 0, 0}};
    HandList lb{{1, b, 1, 0}, {2, b, 0, 0}};
    HandList out{};
    merge_lists(MergeRule::union_, *la, *lb, *out);
    expect_list(*out, {{0, a, 1, 0}, {2, b, 0, 0}});
    // Intersected they share no stretch, not even of zero length.
    merge_lists(MergeRule::isect, *la, *lb, *out);
    EXPECT_TRUE(list_is_empty(*out));
    // Reversed flags already set flip again where the result turns the other way.
    HandList lc{{-inf, a, 1, 1}, {5, a, 0, 1}};
    HandList ld{{4, b, 1, 0}, {6, b, 0, 0}};
    // The operands are swapped here: [4, 6] minus (-inf, 5] leaves [5, 6]. The entry at 5 was
    // leaving with reversed 1; it now enters, so its flag flips back to 0.
    merge_lists(MergeRule::diff, *ld, *lc, *out);
    expect_list(*out, {{5, a, 1, 0}, {6, b, 0, 0}});
}

// Concatenation needs lists whose spans lie apart, but not in a given order: both argument orders
// must give the entries at 1, 2, 5, 6. The same out list is used throughout, so each call must
// also replace what the last one left.
TEST(IsectList, ConcatPutsTheEarlierListFirst) {
    Shape* a = reinterpret_cast<Shape*>(0x10);
    Shape* b = reinterpret_cast<Shape*>(0x20);
    HandList la{{5, a, 1, 1}, {6, a, 0, 0}};
    HandList lb{{1, b, 1, 0}, {2, b, 0, 1}};
    HandList none{};
    HandList out{};
    concat_lists(*la, *lb, *out);
    expect_list(*out, {{1, b, 1, 0}, {2, b, 0, 1}, {5, a, 1, 1}, {6, a, 0, 0}});
    concat_lists(*lb, *la, *out);
    expect_list(*out, {{1, b, 1, 0}, {2, b, 0, 1}, {5, a, 1, 1}, {6, a, 0, 0}});
    concat_lists(*none, *la, *out);
    expect_list(*out, {{5, a, 1, 1}, {6, a, 0, 0}});
    concat_lists(*la, *none, *out);
    expect_list(*out, {{5, a, 1, 1}, {6, a, 0, 0}});
    concat_lists(*none, *none, *out);
    EXPECT_TRUE(list_is_empty(*out));
    // copy_list takes its destination first, unlike concat_lists and merge_lists, which take it
    // last.
    copy_list(*out, *lb);
    expect_list(*out, {{1, b, 1, 0}, {2, b, 0, 1}});
    clear_list(*out);
    EXPECT_TRUE(list_is_empty(*out));
}

namespace {

// A sorted list alternating from an entering entry, of 0 to 6 entries
// with t in (lo, hi), each from a or b, its reversed flag at random.
HandList random_list(std::mt19937& rng, double lo, double hi) {
    std::uniform_int_distribution<int> pairs(0, 3), coin(0, 1);
    std::uniform_real_distribution<double> t(lo, hi);
    // Drawing pairs, not single entries, keeps the count even, so every span opened is also
    // closed. Three pairs at most fit the default room of 8.
    std::vector<double> ts(static_cast<size_t>(2 * pairs(rng)));
    for (double& v : ts) v = t(rng);
    // The draws come in no order; after sorting, even positions can be made entering and odd ones
    // leaving.
    std::sort(ts.begin(), ts.end());
    HandList list{};
    for (size_t i = 0; i < ts.size(); ++i) {
        const Shape* shape = reinterpret_cast<const Shape*>(coin(rng) ? 0x10 : 0x20);
        list.list->isects[list.list->count++] = Isect{ts[i], shape, i % 2 == 0 ? 1 : 0, coin(rng)};
    }
    return list;
}

// What a caller of combining makes of its answer.
void carry_out(Take take, MergeRule rule, const IsectList& a, const IsectList& b, IsectList& out) {
    // Only merged consults the rule. The other answers must already be right for it, which is what
    // the test below checks.
    switch (take) {
        case Take::left: copy_list(out, a); return;
        case Take::right: copy_list(out, b); return;
        case Take::nothing: clear_list(out); return;
        case Take::merged: merge_lists(rule, a, b, out); return;
        case Take::concatenated: concat_lists(a, b, out); return;
    }
}

void expect_same_entries(const IsectList& got, const IsectList& want) {
    // A fatal failure returns from this helper alone, which is enough to keep the loop from
    // reading past the shorter list; the calling test goes on.
    ASSERT_EQ(got.count, want.count);
    for (int i = 0; i < want.count; ++i) {
        SCOPED_TRACE(i);
        // Exact equality is intended: a short cut copies t values and does no arithmetic on them,
        // so no rounding may appear.
        EXPECT_EQ(got.isects[i].t, want.isects[i].t);
        EXPECT_EQ(got.isects[i].shape, want.isects[i].shape);
        EXPECT_EQ(got.isects[i].entering, want.isects[i].entering);
        EXPECT_EQ(got.isects[i].reversed, want.isects[i].reversed);
    }
}

const char* rule_name(MergeRule rule) {
    switch (rule) {
        case MergeRule::union_: return "union";
        case MergeRule::isect: return "isect";
        case MergeRule::diff: return "diff";
        case MergeRule::sdiff: return "sdiff";
    }
    // Reached only for a value outside the four enumerators; the name is used just for the failure
    // trace.
    return "?";
}

}  // namespace

// Every short cut of the table is exact: with overlap, what each row takes
// for an empty right list, one that fills the line or any other is the
// merge's list entry for entry, for left lists of finite entries; without
// overlap, for operands whose spans lie apart (here a positive way apart,
// either one first), it is the merge's list too.
TEST(CombineRows, EveryTakeIsWhatTheMergeGives) {
    // The fixed seed repeats the same lists on each run with the same library, so the rule and
    // trial in a failure trace are enough to find the case again.
    std::mt19937 rng(24);
    Shape* w = reinterpret_cast<Shape*>(0x30);
    for (const CombineRow& row : combine_rows) {
        SCOPED_TRACE(rule_name(row.rule));
        for (int trial = 0; trial < 200; ++trial) {
            SCOPED_TRACE(trial);
            HandList a = random_list(rng, -10, 10);
            // One right operand for each class right_list_of can report. The whole line comes in
            // both its forms, with and without the closing entry, and with either reversed flag.
            HandList rights[] = {HandList{}, HandList{{-inf, w, 1, 0}, {inf, w, 0, 0}}, HandList{{-inf, w, 1, 1}},
                                 random_list(rng, -10, 10)};
            for (HandList& b : rights) {
                // Two operands of up to 6 entries can give 12, more than the default room of 8.
                HandList want({}, 12), got({}, 12);
                merge_lists(row.rule, *a, *b, *want);
                carry_out(combining(row.rule, true, right_list_of(*b)), row.rule, *a, *b, *got);
                expect_same_entries(*got, *want);
            }
            // Even trials put the left operand in (-10, -1) and the right in (1, 10), odd trials
            // the other way round, so the spans are at least 2 apart.
            const bool left_first = trial % 2 == 0;
            HandList l = random_list(rng, left_first ? -10 : 1, left_first ? -1 : 10);
            HandList r = random_list(rng, left_first ? 1 : -10, left_first ? 10 : -1);
            HandList want({}, 12), got({}, 12);
            merge_lists(row.rule, *l, *r, *want);
            // The right list is passed as other even when the random one came out empty, so the
            // row for no overlap has to hold for empty operands too.
            carry_out(combining(row.rule, false, RightList::other), row.rule, *l, *r, *got);
            expect_same_entries(*got, *want);
        }
    }
}

// The classes must agree with list_is_whole_line: a lone entry at -inf is the whole line, while a
// list that starts at -inf but leaves at 5 is other.
TEST(CombineRows, RightListsAreToldApart) {
    Shape* a = reinterpret_cast<Shape*>(0x10);
    EXPECT_EQ(right_list_of(*HandList{}), RightList::empty);
    EXPECT_EQ(right_list_of(*HandList{{-inf, a, 1, 0}, {inf, a, 0, 0}}), RightList::whole_line);
    EXPECT_EQ(right_list_of(*HandList{{-inf, a, 1, 0}}), RightList::whole_line);
    EXPECT_EQ(right_list_of(*HandList{{-inf, a, 1, 0}, {5, a, 0, 0}}), RightList::other);
    EXPECT_EQ(right_list_of(*HandList{{1, a, 1, 0}, {2, a, 0, 0}}), RightList::other);
}

// Cutting x < 0 from the unit sphere leaves the half from x = 0 to x = 1. From x = -5 the ray
// enters it through the plane at t = 5 and leaves through the sphere at 6.
TEST(IntersectShape, DiffCutsAFaceWithItsNormalTowardTheRay) {
    auto s = combine(ShapeKind::diff, leaf(solid_new_sphere(1)), leaf(solid_new_x_lt(0)));
    IsectPool pool = pool_for(*s);
    intersect_shape(*s, {-5, 0, 0}, {1, 0, 0}, pool);
    const Shape* plane = s->right.get();
    const Shape* sphere = s->left.get();
    expect_list(pool[0], {{5, plane, 1, 1}, {6, sphere, 0, 0}});
    // shape_normal knows nothing of the flag: it gives the plane's own outward normal, +x, which
    // points along the ray. Whoever uses the crossing must apply reversed.
    Xyz n = shape_normal(*plane, {0, 0, 0});
    EXPECT_EQ(n.x, 1);  // negated by the flag, it faces the ray
}

// Without overlap the lists are joined, not merged, so both entries at t = 2 stay. A merge would
// have cancelled them and left only 1 and 3.
TEST(IntersectShape, TouchingSlabsAreConcatenated) {
    auto s = combine(ShapeKind::union_, leaf(solid_new_x_in(0, 1)), leaf(solid_new_x_in(1, 2)));
    IsectPool pool = pool_for(*s);
    EXPECT_EQ(s->overlap, 0);
    intersect_shape(*s, {-1, 0, 0}, {1, 0, 0}, pool);
    expect_list(pool[0], {{1, s->left.get(), 1, 0},
                          {2, s->left.get(), 0, 0},
                          {2, s->right.get(), 1, 0},
                          {3, s->right.get(), 0, 0}});
}

// The ray runs along y = 0 and never meets y = 10, so the right operand fills the line. The left
// list must come through untouched, including the reversed flag its own diff set on the plane.
TEST(IntersectShape, IsectWithWholeLineIsTheLeftListExactly) {
    auto left = combine(ShapeKind::diff, leaf(solid_new_sphere(1)), leaf(solid_new_x_lt(0)));
    auto s = combine(ShapeKind::isect, std::move(left), leaf(solid_new_y_lt(10)));
    IsectPool pool = pool_for(*s);
    EXPECT_EQ(s->overlap, 1);
    intersect_shape(*s, {-5, 0, 0}, {1, 0, 0}, pool);
    expect_list(pool[0], {{5, s->left->right.get(), 1, 1}, {6, s->left->left.get(), 0, 0}});
}

TEST(IntersectShape, ExtentMissedLeavesTheShapeAlone) {
    auto inner = combine(ShapeKind::union_, sphere_at({0, 0, 0}, 1), sphere_at({1, 0, 0}, 1));
    auto s = combine(ShapeKind::extent, std::move(inner), sphere_at({0, 0, 0}, 3));
    IsectPool pool = pool_for(*s);
    // Marks in the lists the shape would use show whether it was intersected.
    pool[1].count = 1;
    pool[1].isects[0] = Isect{123, nullptr, 1, 0};
    pool[2].count = 1;
    pool[2].isects[0] = Isect{456, nullptr, 1, 0};
    // At y = 5 the ray passes the bounding sphere of radius 3, so the answer is empty and the
    // inner union is never visited.
    intersect_shape(*s, {-10, 5, 0}, {1, 0, 0}, pool);
    EXPECT_TRUE(list_is_empty(pool[0]));
    EXPECT_EQ(pool[1].count, 1);
    EXPECT_EQ(pool[1].isects[0].t, 123);
    EXPECT_EQ(pool[2].isects[0].t, 456);
    // Met, the bound gives way to the shape's own crossings.
    intersect_shape(*s, {-10, 0, 0}, {1, 0, 0}, pool);
    // The two unit spheres join into x from -1 to 2, which from x = -10 is 9 to 12. The bound's
    // own crossings, 7 and 13, must not show.
    expect_list(pool[0], {{9, s->left->left.get(), 1, 0}, {12, s->left->right.get(), 0, 0}});
}

TEST(IntersectShape, ShortCuts) {
    struct Case {
        const char* name;
        ShapeKind kind;
        Primitive right;
        int count;
    };
    // The left operand is the unit sphere, crossed at 4 and 6; the right
    // operand is empty or the whole line along the ray.
    const Case cases[] = {
        {"union, empty right", ShapeKind::union_, solid_new_y_gt(0.5), 2},
        {"union, whole-line right", ShapeKind::union_, solid_new_y_lt(5), 2},
        {"isect, empty right", ShapeKind::isect, solid_new_y_gt(0.5), 0},
        {"isect, whole-line right", ShapeKind::isect, solid_new_y_lt(5), 2},
        {"diff, empty right", ShapeKind::diff, solid_new_y_gt(0.5), 2},
        {"diff, whole-line right", ShapeKind::diff, solid_new_y_lt(5), 0},
        {"sdiff, empty right", ShapeKind::sdiff, solid_new_y_gt(0.5), 2},
        {"sdiff, whole-line right", ShapeKind::sdiff, solid_new_y_lt(5), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = combine(c.kind, leaf(solid_new_sphere(1)), leaf(c.right));
        IsectPool pool = pool_for(*s);
        ASSERT_EQ(s->overlap, 1);
        intersect_shape(*s, {0, 0, -5}, {0, 0, 1}, pool);
        ASSERT_EQ(pool[0].count, c.count);
        // These rows give back the sphere's own list. Unions are kept out because with a
        // whole-line right operand the list starts at -inf, not 4.
        if (c.count == 2 && c.kind != ShapeKind::union_) {
            EXPECT_EQ(pool[0].isects[0].t, 4);
            EXPECT_EQ(pool[0].isects[0].shape, s->left.get());
        }
        // The case is picked by its name, so renaming it in the table would silently skip these
        // checks.
        if (std::string(c.name) == "union, whole-line right") {
            EXPECT_EQ(pool[0].isects[0].t, -inf);
            EXPECT_EQ(pool[0].isects[1].t, inf);
        }
        if (c.count == 4) {
            // Inside the line except within the sphere, whose faces now
            // point into the result.
            expect_list(pool[0], {{-inf, s->right.get(), 1, 0},
                                  {4, s->left.get(), 0, 1},
                                  {6, s->left.get(), 1, 1},
                                  {inf, s->right.get(), 0, 0}});
        }
    }
}

// A combination has no face of its own, so the zero vector is its answer; a normal must be asked
// of the leaf a crossing names.
TEST(IntersectShape, NormalOfACombinationIsZero) {
    auto s = combine(ShapeKind::union_, leaf(solid_new_sphere(1)), leaf(solid_new_x_lt(0)));
    Xyz n = shape_normal(*s, {1, 0, 0});
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, 0);
    EXPECT_EQ(n.z, 0);
    n = shape_normal(*s->left, {1, 0, 0});
    EXPECT_EQ(n.x, 1);
}

// Each thread owns its pool; the tree is only read.
TEST(IntersectShape, ThreadsWithTheirOwnPoolsAgree) {
    auto s = combine(ShapeKind::diff,
                     combine(ShapeKind::union_, sphere_at({0, 0, 0}, 1), sphere_at({1.5, 0, 0}, 1)),
                     leaf(solid_new_z_cyl(0.5)));
    // Sizing runs once, before any thread starts; after it, run only asks the tree for its counts
    // and intersects it.
    size_isect_lists(*s);
    auto run = [&s](std::vector<double>& ts) {
        IsectPool pool;
        for (int k = 0; k < count_lists(*s); ++k) pool.lists.push_back(new_isect_list(count_isects(*s)));
        for (int n = 0; n < 2000; ++n) {
            // The rays sweep y from 0 to just under 1 and tilt z by one of seven slopes, so the
            // crossings vary from ray to ray and a pool shared by mistake would be likely to show.
            intersect_shape(*s, {-5, n * 0.0005, 0.1}, {1, 0, 0.01 * (n % 7)}, pool);
            for (int i = 0; i < pool[0].count; ++i) ts.push_back(pool[0].isects[i].t);
        }
    };
    std::vector<double> alone, first, second;
    run(alone);
    std::thread a([&] { run(first); });
    std::thread b([&] { run(second); });
    // Both threads must have finished before first and second are read.
    a.join();
    b.join();
    // Without this, three empty results would pass as agreement. The comparisons after it are
    // exact, since each run does the same arithmetic on the same rays.
    EXPECT_FALSE(alone.empty());
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
}
