// Rows handed from the threads that fill an image to the writer that
// streams it out. The writer takes rows in the order its format stores
// them; the gate lets it read a row once that row and every row before it
// in that order are complete, so the file is written while the image is
// still being made. Rows are numbered as in pixo's layout, 0 the bottom.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class PixoRowGate {
public:
    // top_down: the writer wants the top row first. May throw bad_alloc.
    PixoRowGate(int height, bool top_down);
    PixoRowGate(const PixoRowGate&) = delete;
    PixoRowGate& operator=(const PixoRowGate&) = delete;

    bool top_down() const { return top_down_; }

    // Filling side. finish: row y is complete (each row once, any order).
    // complete: the image is done and may be committed. stop: nothing more
    // comes; the writer gives up and commits nothing.
    void finish(int y) {
        finish_row(y);
        run_batches();
    }
    // finish in two parts, so that the filling thread can tell others in
    // between: finish_row marks the row and runs the row jobs it allows;
    // run_batches runs the batches (below) that may run now and that no
    // thread has taken, one after another, until none is left. Any filling
    // thread may call run_batches, for instance one with nothing left to
    // fill once every row is finished, to share out the last batches.
    void finish_row(int y);
    void run_batches();
    void complete();
    void stop();

    // Writing side. wait: blocks until row y may be read; false once
    // stopped. wait_complete: blocks until complete (true) or stopped.
    bool wait(int y);
    bool wait_complete();

    // Writing side, before its first wait: work the writer would otherwise
    // do for each row on its own thread (filtering, for PNG), which needs
    // the row and the one before it in the writer's order. The filling
    // threads run it as soon as both are complete, outside the lock, so
    // that it runs beside the rest of the image. wait_prepared(y) waits
    // until row y may be read and its job has run, running it itself when
    // no other thread has taken it. The job must not throw.
    void set_prepare(std::function<void(int)> job);
    bool wait_prepared(int y);

    // Writing side, after set_prepare and before its first wait: work on
    // runs of rows (compressing, for PNG) that needs every row of the run
    // and every one before it prepared. ends[b] is the position, in the
    // writer's order, just past run b (increasing, the last one the
    // height). The filling threads run job(b) as soon as that holds, outside
    // the lock. wait_batch(b), called once the writer has waited for every
    // row of run b with wait_prepared, waits until job(b) has run, running
    // it itself when no other thread has taken it. The job must not throw.
    void set_batches(std::vector<int> ends, std::function<void(int)> job);
    bool wait_batch(int b);

    // How many rows, counted in the writer's order, may be read now, and
    // how many threads are blocked in wait or wait_complete.
    int ready();
    int waiting();
    // How far the writer has asked, counted in its order: one past the
    // furthest row it has waited for (with wait or wait_prepared), 0 before
    // it asks. A writer that takes rows in the gate's order, blocked on the
    // first row that is not ready, has asked for ready() + 1.
    int asked();

private:
    int position(int y) const { return top_down_ ? height_ - 1 - y : y; }
    int row_at(int p) const { return top_down_ ? height_ - 1 - p : p; }
    bool is_done(int p) const { return p < ready_ || done_[static_cast<size_t>(p)] != 0; }
    // Takes position p's job for this thread, if it may run and is free.
    bool take(int p);
    // Marks position p prepared; true when that let more batches start.
    bool mark_prepared(int p);
    // Takes a batch for this thread that may run and is free, or -1.
    int take_batch();

    const int height_;
    const bool top_down_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<unsigned char> done_;  // by position in the writer's order
    std::function<void(int)> prepare_;
    enum : unsigned char { free_job, taken, prepared };
    std::vector<unsigned char> job_;   // by position, once prepare_ is set
    int prepared_ = 0;                 // positions below this are all prepared
    std::function<void(int)> batch_;
    std::vector<int> batch_ends_;
    std::vector<unsigned char> batch_job_;  // by batch, once batch_ is set
    size_t batch_next_ = 0;            // batches below this are taken or done
    int ready_ = 0;                    // positions below this are all done
    int waiting_ = 0;
    int asked_ = 0;                    // one past the furthest position waited for
    bool complete_ = false;
    bool stopped_ = false;
};

// Whether pixo's writer for a file type stores the top row first (the
// order a gate for it should be filled in), as the type's row in pixo's
// table of formats says; false for unknown types.
bool pixo_writes_top_down(int file_type);
