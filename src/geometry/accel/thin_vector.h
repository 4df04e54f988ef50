// A vector one pointer wide, for the lists an index node keeps: its count
// and room sit in a header in front of the elements it points to, so that
// an empty one, as most of a leaf's lists are, costs 8 bytes instead of 24.
// A scene of a million solids keeps a million nodes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace accel_detail {

// Keeps a growable array in a single heap block, with a null pointer standing for no block, so
// size and capacity read 0 without touching memory. Additions go through grow_to, which may move
// the elements to a new block and so ends the life of earlier pointers, iterators and references.
// Copies build a block of their own through assign, while moves hand the pointer over and leave
// the source empty but usable.
template <class T>
class ThinVector {
    // This lets growth use memcpy, and lets release free the block without running destructors.
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");
    static_assert(alignof(T) <= 16, "the header keeps 16-byte alignment");

    struct Head {
        std::size_t size;
        std::size_t room;
    };
    static constexpr std::size_t head_bytes = 16;
    static_assert(sizeof(Head) <= head_bytes);
    static constexpr std::align_val_t align{16};

    T* items_ = nullptr;

    // Needs a block: callers test items_ for null or grow first.
    Head* head() const {
        return reinterpret_cast<Head*>(reinterpret_cast<unsigned char*>(items_) - head_bytes);
    }
    // The elements start out unset and the size is 0, so a caller fills them and then sets the
    // size. For five 4-byte elements it allocates 16 + 20 = 36 bytes.
    static T* make(std::size_t room) {
        void* block = ::operator new(head_bytes + room * sizeof(T), align);
        T* items = reinterpret_cast<T*>(static_cast<unsigned char*>(block) + head_bytes);
        Head* h = reinterpret_cast<Head*>(block);
        h->size = 0;
        h->room = room;
        return items;
    }
    void release() {
        // Deletion must get the block's start, not items_, and the same alignment that make passed
        // to new.
        if (items_ != nullptr) ::operator delete(reinterpret_cast<unsigned char*>(items_) - head_bytes, align);
        items_ = nullptr;
    }
    // Room for at least need elements, the old ones kept.
    void grow_to(std::size_t need) {
        if (need <= capacity()) return;
        // Doubling keeps repeated push_back cheap: rooms go 1, 2, 4, 8. A larger need wins, so 10
        // more elements on a full 4 give room 14.
        std::size_t room = std::max(need, 2 * capacity());
        // Allocated before the old block is released, so a throwing new leaves the vector as it
        // was.
        T* items = make(room);
        const std::size_t n = size();
        if (n > 0) std::memcpy(static_cast<void*>(items), items_, n * sizeof(T));
        release();
        items_ = items;
        head()->size = n;
    }

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    ThinVector() = default;
    ThinVector(std::initializer_list<T> init) { assign(init.begin(), init.end()); }
    ThinVector(const ThinVector& other) { assign(other.begin(), other.end()); }
    ThinVector(ThinVector&& other) noexcept : items_(std::exchange(other.items_, nullptr)) {}
    ThinVector& operator=(const ThinVector& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    ThinVector& operator=(ThinVector&& other) noexcept {
        // Without this test, a self-move would release the block and lose the elements.
        if (this != &other) {
            release();
            items_ = std::exchange(other.items_, nullptr);
        }
        return *this;
    }
    ~ThinVector() { release(); }

    std::size_t size() const { return items_ == nullptr ? 0 : head()->size; }
    std::size_t capacity() const { return items_ == nullptr ? 0 : head()->room; }
    bool empty() const { return size() == 0; }
    T* data() { return items_; }
    const T* data() const { return items_; }
    T* begin() { return items_; }
    T* end() { return items_ + size(); }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + size(); }
    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    T& front() { return items_[0]; }
    const T& front() const { return items_[0]; }
    // Needs a non-empty vector, since size() - 1 wraps around at 0.
    T& back() { return items_[size() - 1]; }
    const T& back() const { return items_[size() - 1]; }

    void reserve(std::size_t n) { grow_to(n); }
    // Keeps the block for reuse.
    void clear() {
        if (items_ != nullptr) head()->size = 0;
    }
    void push_back(const T& v) {
        const T copy = v;  // v may lie in the old block
        grow_to(size() + 1);
        items_[head()->size++] = copy;
    }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        push_back(T{std::forward<Args>(args)...});
        return back();
    }
    void resize(std::size_t n, const T& v = T{}) {
        const std::size_t old = size();
        if (n > old) {
            // Growth may free the block v refers to.
            const T copy = v;
            grow_to(n);
            for (std::size_t i = old; i < n; ++i) items_[i] = copy;
        }
        if (items_ != nullptr) head()->size = n;
    }
    void assign(std::size_t n, const T& v) {
        const T copy = v;
        // With the size at 0, resize writes every element from index 0, not just those past the
        // old size.
        clear();
        resize(n, copy);
    }
    // Excluding integers keeps assign(5, 7) on a vector of int from being taken as an iterator
    // range.
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    void assign(It first, It last) {
        // Filling a separate block lets the range lie in this vector. An empty range drops the old
        // block, unlike clear.
        ThinVector fresh;
        const std::size_t n = static_cast<std::size_t>(std::distance(first, last));
        if (n > 0) {
            fresh.items_ = make(n);
            std::copy(first, last, fresh.items_);
            fresh.head()->size = n;
        }
        *this = std::move(fresh);
    }
    // Appends [first, last) at the end, the only place the index inserts.
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    void append(It first, It last) {
        const std::size_t n = static_cast<std::size_t>(std::distance(first, last));
        if (n == 0) return;
        ThinVector copy;
        copy.assign(first, last);  // the range may lie in this vector
        grow_to(size() + n);
        std::memcpy(static_cast<void*>(items_ + size()), copy.items_, n * sizeof(T));
        head()->size += n;
    }
};

}  // namespace accel_detail
