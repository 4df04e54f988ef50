/*
 * Checks a vector exactly as wide as one pointer: empty without a block, growing by push_back,
 * copied deeply, moved, and refilled through append, resize and assign. Most comparisons of whole
 * contents go through a std::vector built from the iterators. Several cases read from the very
 * block that a growing vector may have to replace.
 */
#include "geometry/accel/thin_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using accel_detail::ThinVector;

namespace {

template <class T>
std::vector<T> as_vector(const ThinVector<T>& v) {
    return std::vector<T>(v.begin(), v.end());
}

}  // namespace

TEST(ThinVector, OnePointerWideAndEmptyWithoutABlock) {
    static_assert(sizeof(ThinVector<double>) == sizeof(void*));
    ThinVector<int> v;
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.begin(), v.end());
    // Emptying a vector that has no block must not allocate one, so data() is still null below.
    v.clear();
    v.resize(0);
    EXPECT_EQ(v.data(), nullptr);
}

TEST(ThinVector, GrowsKeepsOrderAndCopiesDeeply) {
    ThinVector<int> v;
    for (int i = 0; i < 1000; ++i) v.push_back(i);
    ASSERT_EQ(v.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(v[static_cast<size_t>(i)], i);
    ThinVector<int> copy = v;
    copy[0] = -1;
    EXPECT_EQ(v[0], 0);
    ThinVector<int> moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from vector is empty
    EXPECT_EQ(moved[0], -1);
    EXPECT_EQ(moved.back(), 999);
    copy = moved;
    copy = copy;  // self-assignment keeps it
    EXPECT_EQ(as_vector(copy), as_vector(moved));
}

TEST(ThinVector, PushingItsOwnElementAndAppendingItself) {
    ThinVector<int> v{7};
    for (int i = 0; i < 20; ++i) v.push_back(v[0]);  // each may move the block
    EXPECT_EQ(v.size(), 21u);
    for (int x : v) EXPECT_EQ(x, 7);
    ThinVector<int> w{1, 2, 3};
    // The source range lies in the block being grown, so its values must survive a move to a
    // larger one.
    w.append(w.begin(), w.end());
    EXPECT_EQ(as_vector(w), (std::vector<int>{1, 2, 3, 1, 2, 3}));
    w.resize(2);
    EXPECT_EQ(as_vector(w), (std::vector<int>{1, 2}));
    // Only the two new slots take the 9; the 1 and 2 stay.
    w.resize(4, 9);
    EXPECT_EQ(as_vector(w), (std::vector<int>{1, 2, 9, 9}));
    w.assign(3, 5);
    EXPECT_EQ(as_vector(w), (std::vector<int>{5, 5, 5}));
    const std::vector<int> from{4, 3};
    w.assign(from.begin(), from.end());
    EXPECT_EQ(as_vector(w), from);
}

TEST(ThinVector, KeepsSixteenByteAlignment) {
    struct alignas(16) Wide {
        float x[4];
    };
    ThinVector<Wide> v;
    for (int i = 0; i < 33; ++i) {
        v.push_back(Wide{{static_cast<float>(i), 0, 0, 0}});
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % 16, 0u);
    }
    EXPECT_EQ(v[32].x[0], 32.0f);
}
