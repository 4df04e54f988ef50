/*
 * Runs the encoder on its own thread behind a row gate, or, when start gave no gate, writes the
 * whole file in finish.
 */
#include "render/following_writer.h"

#include <sys/stat.h>

#include <memory>

FollowingWriter::~FollowingWriter() {
    if (!thread_.joinable()) return;
    gate_->stop();
    thread_.join();
}

PixoRowGate* FollowingWriter::start(const BitmapHandle& b) {
    struct stat st;
    if (stat(file_.name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return nullptr;
    held_ = b;
    try {
        gate_ =
            std::make_unique<PixoRowGate>(bitmap_height(b.get()), bitmap_writes_top_down(file_));
        thread_ = std::thread([this] {
            try {
                written_ = bitmap_write(held_.get(), file_, gate_.get());
            } catch (...) {
                error_ = std::current_exception();
            }
        });
    } catch (const std::exception&) {
        // Undone so that finish, seeing no joinable thread, writes the file itself.
        gate_.reset();
        held_.reset();
        return nullptr;
    }
    return gate_.get();
}

bool FollowingWriter::finish(const Bitmap* b) {
    if (!thread_.joinable()) return bitmap_write(b, file_) != 0;
    gate_->complete();
    // The thread sets written_ and error_ without a lock, so they are read only after this join.
    thread_.join();
    if (error_) std::rethrow_exception(error_);
    return written_ != 0;
}
