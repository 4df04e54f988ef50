// pixo's entry points: how a name picks a format, the table of open handles,
// option strings, and the calls into each format's row (formats.cpp).
//
// Writing never touches an existing file until the new one is complete
// (io/replace_file.h): pixo_io_create opens a temporary file in the target's
// folder, pixo_write gives it the target's name once every byte is out, and
// pixo_io_close throws away a temporary file that was never committed.
#include "pixo/pixo.h"

#include <limits.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "io/read_file.h"
#include "pixo/pixo_format.h"

namespace {

// Checks each call against the state of its handle, then passes the work to the format's own
// functions. Reading goes open, read_header, read_palette if wanted, read_data, close; header_read
// is set by a good header and cleared by read_data, so the palette must be fetched before the
// pixels. Writing goes create, write, close. The mutex guards the table alone, not the records in
// it, so calls on one handle must not overlap.
std::mutex handles_mutex;
std::vector<std::unique_ptr<PixoFile>> handles;  // index is the handle

// Takes f into the table and returns its handle; on failure (-1) f stays
// the caller's, to be closed and freed.
int handle_add(std::unique_ptr<PixoFile>& f) {
    std::lock_guard<std::mutex> lock(handles_mutex);
    // The lowest free slot is used again: with 0, 1 and 2 open and 1 closed, the next handle is 1.
    // A handle kept after its close may therefore name another file.
    for (size_t i = 0; i < handles.size(); ++i) {
        if (!handles[i]) {
            handles[i] = std::move(f);
            return static_cast<int>(i);
        }
    }
    if (handles.size() >= static_cast<size_t>(INT_MAX)) return -1;
    try {
        // The empty slot is added first, because push_back may throw; the move that follows
        // cannot, so f is never lost halfway.
        handles.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    handles.back() = std::move(f);
    return static_cast<int>(handles.size() - 1);
}

// The pointer is borrowed and the lock ends with the lookup, so it holds only until the handle is
// closed.
PixoFile* handle_get(int handle) {
    std::lock_guard<std::mutex> lock(handles_mutex);
    if (handle < 0 || static_cast<size_t>(handle) >= handles.size()) return nullptr;
    return handles[static_cast<size_t>(handle)].get();
}

std::unique_ptr<PixoFile> handle_take(int handle) {
    std::lock_guard<std::mutex> lock(handles_mutex);
    if (handle < 0 || static_cast<size_t>(handle) >= handles.size()) return nullptr;
    // Leaves a null slot, which marks the handle as free and makes a second close find nothing.
    return std::move(handles[static_cast<size_t>(handle)]);
}

// ASCII letters only, so matching does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (lower(*a) != lower(*b)) return false;
    }
    // Both must end together, or "jp" would match "jpg".
    return *a == 0 && *b == 0;
}

// The header's private area carries this tag and the type, so that data is
// never read with a header that another format (or nobody) filled.
constexpr unsigned char header_tag[4] = {'p', 'i', 'x', 'o'};

void header_mark(PixoHeader* h, int type) {
    std::memset(h->priv, 0, sizeof h->priv);
    std::memcpy(h->priv, header_tag, 4);
    h->priv[4] = static_cast<unsigned char>(type);
}

bool header_marked(const PixoHeader* h, int type) {
    return std::memcmp(h->priv, header_tag, 4) == 0 && h->priv[4] == type;
}

void file_free(PixoFile* f) {
    // The decoder's state may still refer to the open file, so it goes first.
    f->reading.reset();
    replace_file_discard(f->fp, f->replace);
}

// The row of a type that pixo writes, or null.
const PixoFormat* written_format(int type) {
    const PixoFormat* format = pixo_format(type);
    return format != nullptr && format->write != nullptr ? format : nullptr;
}

// Names of our temporary files begin with this.
constexpr const char* temp_prefix = ".pixo-";

}  // namespace

bool pixo_option_int(std::string_view value, int lo, int hi, int* out) {
    // Three digits at most keep v within 999, so the sum below cannot overflow. Signs and spaces
    // are refused, leading zeros are not, and out is left alone on failure.
    if (value.empty() || value.size() > 3) return false;
    int v = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// All or nothing: pairs are gathered in a local record and out is set only once the whole string
// has parsed. A null or empty string gives the defaults without looking at the type.
bool pixo_parse_options(int type, const char* options, PixoOptions* out) {
    PixoOptions o;
    if (options != nullptr && *options != 0) {
        const PixoFormat* format = pixo_format(type);
        const char* p = options;
        for (;;) {
            const char* end = std::strchr(p, ',');
            size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
            const char* eq = static_cast<const char*>(std::memchr(p, '=', n));
            // An empty piece has no '=' either, so a trailing comma, as in "quality=80,", fails
            // the string.
            if (eq == nullptr) return false;
            // Splits at the first '=': "quality=80" has n = 10 and key_n = 7, which leaves 10 - 7
            // - 1 = 2 characters of value.
            size_t key_n = static_cast<size_t>(eq - p);
            if (format == nullptr || format->parse_option == nullptr ||
                !format->parse_option(std::string_view(p, key_n),
                                      std::string_view(eq + 1, n - key_n - 1), &o))
                return false;
            if (end == nullptr) break;
            p = end + 1;
        }
    }
    *out = o;
    return true;
}

bool pixo_size_ok(int64_t width, int64_t height, int bpp) {
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return false;
    if (width < 1 || height < 1 || width > INT_MAX || height > INT_MAX) return false;
    int64_t stride = pixo_stride(width, bpp);
    if (stride > INT_MAX) return false;
    int64_t limit = static_cast<int64_t>(PTRDIFF_MAX < INT64_MAX ? PTRDIFF_MAX : INT64_MAX);
    // Divides because stride * height could pass the limit; height is at least 1 here. Both
    // factors fit in an int, so this test bites only where pointers are narrower than 64 bits.
    return stride <= limit / height;
}

void pixo_grey_palette(unsigned char palette[256][3]) {
    for (int i = 0; i < 256; ++i) {
        palette[i][0] = palette[i][1] = palette[i][2] = static_cast<unsigned char>(i);
    }
}

bool pixo_slurp(PixoFile* f) {
    // Half of SIZE_MAX keeps the cast to size_t exact where that type is narrower than the 64-bit
    // file size.
    if (f->size < 0 || static_cast<uint64_t>(f->size) > SIZE_MAX / 2) return false;
    try {
        f->bytes.resize(static_cast<size_t>(f->size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Starts from the beginning wherever earlier reads left the position.
    if (std::fseek(f->fp, 0, SEEK_SET) != 0) return false;
    // A short read fails, as when the file has shrunk since it was opened; an empty file succeeds
    // with no bytes.
    if (!f->bytes.empty() && std::fread(f->bytes.data(), 1, f->bytes.size(), f->fp) != f->bytes.size())
        return false;
    return true;
}

int pixo_guess_filetype(const char* name, int* file_type) {
    if (name == nullptr || file_type == nullptr) return 1;
    // Looks for the dot after the last slash only, so the folder's dot in "a.b/c" is not taken for
    // an extension.
    const char* base = std::strrchr(name, '/');
    base = base != nullptr ? base + 1 : name;
    const char* dot = std::strrchr(base, '.');
    if (dot == nullptr || dot[1] == 0) return 1;
    // The first row in table order with a matching extension wins; file_type stays untouched when
    // none matches.
    for (int t = 0; t < pixo_type_count; ++t) {
        for (const char* ext : pixo_format(t)->extensions) {
            if (ext != nullptr && same_ignoring_case(dot + 1, ext)) {
                *file_type = t;
                return 0;
            }
        }
    }
    return 1;
}

// The strings in info are the table's own pointers, so the caller must not free them.
int pixo_query_filetype(int file_type, FileTypeInfo* info) {
    const PixoFormat* format = pixo_format(file_type);
    if (format == nullptr || info == nullptr) return 1;
    *info = FileTypeInfo{format->short_name,
                         format->long_name,
                         {format->extensions[0], format->extensions[1], format->extensions[2]},
                         format->write != nullptr ? pixo_can_write_24 : 0};
    return 0;
}

int pixo_io_open(const char* name, int mode) {
    if (name == nullptr || mode != pixo_read_only) return -1;
    try {
        auto f = std::make_unique<PixoFile>();
        f->mode = pixo_read_only;
        // Only regular files: the reading code compares sizes in the header
        // with the file's length.
        struct stat st;
        f->fp = open_regular_file(name, &st);
        if (f->fp == nullptr) return -1;
        f->size = static_cast<int64_t>(st.st_size);
        int h = handle_add(f);
        // A failed handle_add leaves f here, and the open file must be closed before the record
        // goes.
        if (h < 0) file_free(f.get());
        return h;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int pixo_io_create(const char* name, int mode) {
    if (name == nullptr || *name == 0 || mode != pixo_write_only) return -1;
    try {
        auto f = std::make_unique<PixoFile>();
        f->mode = pixo_write_only;
        f->fp = replace_file_open(name, temp_prefix, f->replace);
        if (f->fp == nullptr) return -1;
        int h = handle_add(f);
        if (h < 0) file_free(f.get());
        return h;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

void pixo_io_close(int handle) {
    std::unique_ptr<PixoFile> f = handle_take(handle);
    // An unknown or already closed handle gives null and is ignored.
    if (f) file_free(f.get());
}

int pixo_probe_read(int file_type, const char* options) {
    PixoOptions o;
    return pixo_format(file_type) != nullptr && pixo_parse_options(file_type, options, &o) ? 0 : 1;
}

int pixo_read_header(const char*, int handle, int file_type, PixoHeader* header,
                     const char* options) {
    PixoFile* f = handle_get(handle);
    const PixoFormat* format = pixo_format(file_type);
    if (f == nullptr || f->mode != pixo_read_only || format == nullptr || header == nullptr)
        return 1;
    PixoOptions o;
    if (!pixo_parse_options(file_type, options, &o)) return 1;
    if (f->header_read) return 1;  // one image per handle
    f->type = file_type;
    f->reading.reset();  // what an earlier, failed read left
    std::memset(f->palette, 0, sizeof f->palette);
    // The format fills a local header, so the caller's is changed only on success.
    PixoHeader h{};
    bool ok = false;
    try {
        ok = format->read_header(f, &h);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // Checked here for every format, because callers size their pixel buffer from this header.
    if (!ok || !pixo_size_ok(h.width, h.height, h.bpp)) return 1;
    f->header_read = true;
    header_mark(&h, file_type);
    *header = h;
    return 0;
}

// The palette was zeroed before the header was read, so an image whose reader sets none, such as a
// colour JPEG, gives 256 black entries.
int pixo_read_palette(int handle, int file_type, PixoHeader* header,
                      unsigned char palette[256][3]) {
    PixoFile* f = handle_get(handle);
    if (f == nullptr || !f->header_read || f->type != file_type || header == nullptr ||
        !header_marked(header, file_type) || palette == nullptr)
        return 1;
    std::memcpy(palette, f->palette, sizeof f->palette);
    return 0;
}

// data must hold stride * height bytes: a 5 x 2 image at 24 bits has a stride of 16 and needs 32.
// The header comes back from the caller, so its mark and size are checked again.
int pixo_read_data(int handle, int file_type, PixoHeader* header, unsigned char* data) {
    PixoFile* f = handle_get(handle);
    if (f == nullptr || !f->header_read || f->type != file_type || header == nullptr ||
        !header_marked(header, file_type) || data == nullptr ||
        !pixo_size_ok(header->width, header->height, header->bpp))
        return 1;
    bool ok = false;
    try {
        // The format cannot be null: file_type equals f->type, and header_read is set only after
        // that type was found in the table.
        ok = pixo_format(file_type)->read_data(f, header, data);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // The decoder has done its work either way; a second read_data on the
    // same handle is refused.
    f->header_read = false;
    return ok ? 0 : 1;
}

int pixo_write(const char*, int handle, int file_type, const PixoHeader* header,
               const unsigned char[256][3], const unsigned char* data, const char* options,
               PixoRowGate* rows) {
    PixoFile* f = handle_get(handle);
    const PixoFormat* format = written_format(file_type);
    // A committed handle is refused, so one handle makes at most one finished file.
    if (f == nullptr || f->mode != pixo_write_only || f->fp == nullptr || f->replace.committed ||
        format == nullptr || header == nullptr || data == nullptr || header->bpp != 24 ||
        !pixo_size_ok(header->width, header->height, 24))
        return 1;
    PixoOptions o;
    if (!pixo_parse_options(file_type, options, &o)) return 1;
    // Set before the writer runs, which waits on the gate through the file record.
    f->rows = rows;
    bool ok = false;
    try {
        ok = format->write(f, header, data, o);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok && rows != nullptr) ok = rows->wait_complete();
    if (!ok) return 1;
    // Comes last, once the writer and the gate have both succeeded; on an earlier failure the
    // temporary file stays with the handle until it is closed.
    return replace_file_commit(f->fp, f->replace) ? 0 : 1;
}

// Makes the type and option checks of pixo_write without a handle, so a caller can learn of a
// refusal before making the image.
int pixo_probe_write(const char* name, int file_type, const char* options) {
    PixoOptions o;
    if (written_format(file_type) == nullptr || !pixo_parse_options(file_type, options, &o))
        return 1;
    return replace_file_possible(name) ? 0 : 1;
}

// Also false for a number that is no type and for a format without a writer, so false alone does
// not mean bottom row first.
bool pixo_writes_top_down(int file_type) {
    const PixoFormat* format = pixo_format(file_type);
    return format != nullptr && format->rows == PixoRowOrder::top_first;
}
