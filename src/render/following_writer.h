// The output file of a render written on a thread of its own while the
// pixel loop fills the bitmap, so that encoding overlaps tracing. The bytes
// are those of a write after the render; the file is committed only once
// the render has succeeded, and a render that fails leaves no new file (and
// an earlier one of that name intact). Where no thread can be had, the file
// is written after the render, and so is a target that is not a regular
// file: pixo writes a device or a pipe directly, so its bytes would go out
// before the render is known to succeed, and opening a pipe waits for a
// reader, which would hold up a render that fails.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "colour/bitmap.h"
#include "pixo/file_spec.h"
#include "pixo/row_gate.h"

class FollowingWriter {
public:
    // file_spec: the name, optionally followed by a comma and options.
    explicit FollowingWriter(const std::string& file_spec) : file_(split_file_spec(file_spec)) {}
    FollowingWriter(const FollowingWriter&) = delete;
    FollowingWriter& operator=(const FollowingWriter&) = delete;
    // Without finish (the render failed), the writer is stopped and nothing
    // is committed.
    ~FollowingWriter();

    // Starts writing b, whose rows the pixel loop then reports to the gate
    // returned; null when the file is to be written after the render. The
    // writer holds b, which a failing render would otherwise free while it
    // is still being read.
    PixoRowGate* start(const BitmapHandle& b);

    // After a render that succeeded: true when the file was written.
    bool finish(const Bitmap* b);

    // The file's name without its options.
    const std::string& name() const { return file_.name; }

private:
    const FileSpec file_;
    std::unique_ptr<PixoRowGate> gate_;
    BitmapHandle held_;  // released only after the thread is joined
    std::thread thread_;
    int written_ = 0;
    std::exception_ptr error_;
};
