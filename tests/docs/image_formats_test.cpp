// The documents that tell which image formats kessa reads and writes tell
// of every row of pixo's table of formats, each as its row has it: the
// extensions, whether it is written, its options and the order in which
// its files hold rows. A format added to the table fails here until each
// of them tells of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "pixo/every_format.h"

namespace {

std::string source(const std::string& name) {
    return read_file(kessa_source_dir() + "/" + name);
}

// The text after the line heading, up to the line that starts with end (or
// the end of the page).
std::string section(const std::string& page, const std::string& heading, const std::string& end) {
    size_t at = page.find("\n" + heading + "\n");
    if (at == std::string::npos) return "";
    at += heading.size() + 2;
    const size_t stop = page.find("\n" + end, at);
    return page.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
}

// The text from the first from after at (not included) to the next to.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) return "";
    const size_t start = at + from.size();
    const size_t stop = text.find(to, start);
    return stop == std::string::npos ? "" : text.substr(start, stop - start);
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The body rows of the Markdown tables in text (each line of a table but
// its head and the line under it), as trimmed cells.
std::vector<std::vector<std::string>> table_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    int in_table = 0;  // lines of the table so far
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        in_table = !line.empty() && line[0] == '|' ? in_table + 1 : 0;
        if (in_table <= 2) continue;
        std::vector<std::string> cells;
        size_t from = 1;
        for (size_t bar = line.find('|', from); bar != std::string::npos;
             bar = line.find('|', from)) {
            cells.push_back(trim(line.substr(from, bar - from)));
            from = bar + 1;
        }
        rows.push_back(cells);
    }
    return rows;
}

// Prose as one line: every run of white space one space.
std::string flowed(const std::string& text) {
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The sentence that ends with end, from the start of its paragraph.
std::string paragraph_before(const std::string& text, const std::string& end) {
    const size_t stop = text.find(end);
    if (stop == std::string::npos) return "";
    const size_t start = text.rfind("\n\n", stop);
    return start == std::string::npos ? text.substr(0, stop) : text.substr(start + 2, stop - start - 2);
}

bool has_word(const std::string& text, const std::string& word) {
    return std::regex_search(text, std::regex("(^|[^A-Za-z0-9])" + word + "($|[^A-Za-z0-9])"));
}

std::string ticked(const char* ext) { return "`." + std::string(ext) + "`"; }

bool written(const PixoFormat* f) { return f->write != nullptr; }

const std::string image_files = "docs/image-files.md";

// The rows of the format table of docs/image-files.md.
std::vector<std::vector<std::string>> format_table() {
    return table_rows(section(source(image_files), "## Formats", "## "));
}

// The line of that table that lists f's first extension, or null.
const std::vector<std::string>* format_line(const std::vector<std::vector<std::string>>& table,
                                            const PixoFormat* f) {
    for (const std::vector<std::string>& cells : table)
        if (cells.size() >= 4 && cells[1].find(ticked(f->extensions[0])) != std::string::npos)
            return &cells;
    return nullptr;
}

// The name the documents give f: its short name where its line of the
// format table names it among others ("PPM / PGM / PBM"), otherwise that
// line's name ("Targa").
std::string doc_name(const PixoFormat* f) {
    const std::vector<std::vector<std::string>> table = format_table();
    const std::vector<std::string>* cells = format_line(table, f);
    if (cells == nullptr) return f->short_name;
    return has_word((*cells)[0], f->short_name) ? f->short_name : (*cells)[0];
}

}  // namespace

// Each format on a line of its own or shared with its kin, with all its
// extensions; "no" in the written column for exactly the formats that are
// not written; and no extension there that pixo does not know.
TEST(ImageFormatDocs, TheFormatTableHasEveryFormatAsItsRowHasIt) {
    const std::vector<std::vector<std::string>> table = format_table();
    ASSERT_FALSE(table.empty());
    std::set<std::string> known;
    for (const PixoFormat* f : every_format()) {
        SCOPED_TRACE(f->short_name);
        const std::vector<std::string>* cells = format_line(table, f);
        ASSERT_NE(cells, nullptr) << "no line of " << image_files << " lists ." << f->extensions[0];
        for (const char* ext : f->extensions) {
            if (ext == nullptr) continue;
            known.insert(ticked(ext));
            EXPECT_NE((*cells)[1].find(ticked(ext)), std::string::npos)
                << image_files << ": ." << ext << " is not on the line of ." << f->extensions[0];
        }
        const std::string& writes = (*cells)[3];
        // A shared line says which extensions are written.
        const bool names_some = writes.find("`.") != std::string::npos;
        const bool names_this = writes.find(ticked(f->extensions[0])) != std::string::npos;
        const bool says_written = writes != "no" && (!names_some || names_this);
        EXPECT_EQ(says_written, written(f)) << image_files << ", written: " << writes;
    }
    const std::regex extension("`\\.[a-z0-9]+`");
    for (const std::vector<std::string>& cells : table) {
        ASSERT_GE(cells.size(), 2u);
        for (std::sregex_iterator m(cells[1].begin(), cells[1].end(), extension), end; m != end; ++m)
            EXPECT_EQ(known.count(m->str()), 1u) << m->str() << " is no format of pixo's";
    }
}

// The options tables of docs/image-files.md and the README have a line for
// each format with options and for no other, and the formats without any
// are named as such.
TEST(ImageFormatDocs, TheOptionTablesHaveTheFormatsWithOptions) {
    const std::string page = source(image_files);
    const std::string options = section(page, "## Options", "## ");
    const std::string readme_files = section(source("README.md"), "## Image files", "## ");
    const std::string none = paragraph_before(options, " take no options.");
    ASSERT_FALSE(none.empty());
    std::set<std::string> want;
    for (const PixoFormat* f : every_format()) {
        SCOPED_TRACE(f->short_name);
        if (f->parse_option != nullptr) {
            want.insert(doc_name(f));
        } else {
            EXPECT_TRUE(has_word(none, doc_name(f)))
                << image_files << ": not in \"" << none << " take no options\"";
        }
    }
    for (const std::string& text : {options, readme_files}) {
        std::set<std::string> got;
        for (const std::vector<std::string>& cells : table_rows(text)) got.insert(cells.at(0));
        EXPECT_EQ(got, want) << "the options table of "
                             << (text == options ? image_files : "README.md");
    }
}

// docs/image-files.md tells which written formats hold the top row first:
// the order a render hands rows to the writer while it traces.
TEST(ImageFormatDocs, TheRowOrderOfEveryWrittenFormatIsTold) {
    const std::string page = flowed(source(image_files));
    const std::string top = between(page, "the top row first in ", " files,");
    const std::string bottom = between(page, "the bottom row first in ", " ones)");
    ASSERT_FALSE(top.empty());
    ASSERT_FALSE(bottom.empty());
    for (const PixoFormat* f : every_written_format()) {
        SCOPED_TRACE(f->short_name);
        const std::string name = doc_name(f);
        const bool top_first = f->rows == PixoRowOrder::top_first;
        EXPECT_EQ(has_word(top, name), top_first)
            << image_files << ": the top row first in " << top;
        EXPECT_EQ(has_word(bottom, name), !top_first)
            << image_files << ": the bottom row first in " << bottom;
    }
}

// What pixo is: docs/image-files.md's opening and the README's line for
// src/pixo/ name every format.
TEST(ImageFormatDocs, TheDescriptionsOfPixoNameEveryFormat) {
    const std::string opening = flowed(between(source(image_files), "\n", "## Formats"));
    const std::string line = between(source("README.md"), "| `src/pixo/` |", "\n");
    ASSERT_FALSE(opening.empty());
    ASSERT_FALSE(line.empty());
    for (const PixoFormat* f : every_format()) {
        EXPECT_TRUE(has_word(opening, doc_name(f))) << image_files << " opens with: " << opening;
        EXPECT_TRUE(has_word(line, doc_name(f))) << "README.md, src/pixo/:" << line;
    }
}

// Where the documents list the formats kessa writes or reads ("(PNG, JPEG,
// ...)", ": PNG, JPEG, ... or PPM"), the list holds every written format or
// every format, and no other.
TEST(ImageFormatDocs, EveryListOfFormatsIsWhole) {
    std::set<std::string> all, writes;
    for (const PixoFormat* f : every_format()) {
        all.insert(doc_name(f));
        if (written(f)) writes.insert(doc_name(f));
    }
    std::vector<std::string> files = {"README.md", "cmake/install.cmake"};
    for (const char* folder : {"docs", "man"})
        for (const auto& entry : std::filesystem::directory_iterator(kessa_source_dir() + "/" + folder))
            if (entry.path().extension() != ".png" && entry.is_regular_file())
                files.push_back(std::string(folder) + "/" + entry.path().filename().string());
    const std::regex list("(\\(|: )(PNG, [A-Za-z, ]*[A-Za-z])[),]");
    const std::regex separator(",? and |,? or |, ");
    int lists = 0;
    for (const std::string& file : files) {
        const std::string text = flowed(source(file));
        for (std::sregex_iterator m(text.begin(), text.end(), list), end; m != end; ++m) {
            const std::string names = (*m)[2].str();
            std::set<std::string> got;
            for (std::sregex_token_iterator n(names.begin(), names.end(), separator, -1), stop;
                 n != stop; ++n)
                got.insert(n->str());
            EXPECT_TRUE(got == all || got == writes)
                << file << ": \"" << names << "\" is neither every format nor every written one";
            ++lists;
        }
    }
    EXPECT_GE(lists, 7);
}

// The README's section on image files gives the extensions of the written
// formats and names the formats that are only read.
TEST(ImageFormatDocs, TheReadmeTellsOfEveryFormat) {
    const std::string readme = source("README.md");
    const std::string files = flowed(section(readme, "## Image files", "## "));
    const std::string extensions = between(files, "The output format follows", "Pictures for");
    const std::string read_only = between(files, "may also be ", ".");
    ASSERT_FALSE(extensions.empty());
    ASSERT_FALSE(read_only.empty());
    for (const PixoFormat* f : every_format()) {
        SCOPED_TRACE(f->short_name);
        EXPECT_EQ(has_word(read_only, doc_name(f)), !written(f))
            << "README.md: pictures may also be " << read_only;
        for (const char* ext : f->extensions) {
            if (ext == nullptr) continue;
            EXPECT_EQ(extensions.find(ticked(ext)) != std::string::npos, written(f))
                << "README.md, the output format follows:" << extensions << " (." << ext << ")";
        }
    }
}

// kessa(1) lists every extension under its format, says "read only" of the
// formats that are not written and names the option of those that have one.
TEST(ImageFormatDocs, TheManualPageTellsOfEveryExtension) {
    const std::string page = source("man/kessa.1");
    const std::string list = between(page, "\n.SS Image files\n", "\n.PP\n");
    ASSERT_FALSE(list.empty());
    std::vector<std::string> entries;
    for (size_t at = list.find(".TP\n"); at != std::string::npos;) {
        const size_t next = list.find(".TP\n", at + 4);
        entries.push_back(list.substr(at + 4, next == std::string::npos ? std::string::npos
                                                                        : next - at - 4));
        at = next;
    }
    ASSERT_FALSE(entries.empty());
    for (const PixoFormat* f : every_format()) {
        for (const char* ext : f->extensions) {
            if (ext == nullptr) continue;
            SCOPED_TRACE(ext);
            int found = 0;
            for (const std::string& entry : entries) {
                const std::string names = entry.substr(0, entry.find('\n'));
                if (!std::regex_search(names, std::regex("[ \"]\\." + std::string(ext) + "([ \"]|$)")))
                    continue;
                ++found;
                EXPECT_EQ(entry.find("read only") == std::string::npos, written(f)) << entry;
                if (written(f)) {
                    EXPECT_EQ(entry.find("option") != std::string::npos, f->parse_option != nullptr)
                        << entry;
                }
            }
            EXPECT_EQ(found, 1) << "man/kessa.1, Image files: one entry for ." << ext;
        }
    }
}

// The Python package copies, rather than links, the files a render may
// write: every extension of every written format, and only those.
TEST(ImageFormatDocs, ThePythonPackageKnowsEveryWrittenExtension) {
    const std::string code = source("python/kessa/_run.py");
    const std::string set = between(code, "_IMAGE_EXTENSIONS = {", "}");
    ASSERT_FALSE(set.empty());
    std::set<std::string> got, want;
    const std::regex quoted("\"(\\.[a-z0-9]+)\"");
    for (std::sregex_iterator m(set.begin(), set.end(), quoted), end; m != end; ++m)
        got.insert((*m)[1].str());
    for (const PixoFormat* f : every_written_format())
        for (const char* ext : f->extensions)
            if (ext != nullptr) want.insert("." + std::string(ext));
    EXPECT_EQ(got, want) << "python/kessa/_run.py: _IMAGE_EXTENSIONS";
}
