#include "pixo/row_gate.h"

#include "pixo/pixo_format.h"

PixoRowGate::PixoRowGate(int height, bool top_down)
    : height_(height > 0 ? height : 0), top_down_(top_down),
      done_(static_cast<size_t>(height > 0 ? height : 0), 0) {}

void PixoRowGate::finish(int y) {
    if (y < 0 || y >= height_) return;
    std::lock_guard lock(mutex_);
    done_[static_cast<size_t>(position(y))] = 1;
    int before = ready_;
    while (ready_ < height_ && done_[static_cast<size_t>(ready_)] != 0) ++ready_;
    if (ready_ != before) changed_.notify_all();
}

void PixoRowGate::complete() {
    std::lock_guard lock(mutex_);
    ready_ = height_;
    complete_ = true;
    changed_.notify_all();
}

void PixoRowGate::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

bool PixoRowGate::wait(int y) {
    if (y < 0 || y >= height_) return false;
    const int p = position(y);
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.wait(lock, [&] { return stopped_ || ready_ > p; });
    --waiting_;
    return !stopped_;
}

bool PixoRowGate::wait_complete() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.wait(lock, [&] { return stopped_ || complete_; });
    --waiting_;
    return !stopped_;
}

int PixoRowGate::ready() {
    std::lock_guard lock(mutex_);
    return ready_;
}

int PixoRowGate::waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
}

bool pixo_writes_top_down(int file_type) {
    switch (file_type) {
        case pixo_type_png:
        case pixo_type_jpeg:
        case pixo_type_tiff:
        case pixo_type_ppm:
            return true;
        default:
            return false;  // BMP and TGA store the bottom row first, as we hold them
    }
}
