#include "language/lexer.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "error.h"

constexpr const char* keyword_names[keyword_count] = {
    // first: tok_rad
    "rad", "xyz", "rgb", "col", "col_nomove", "col_interp0", "col_interp1", "col_interp2",
    "col_field2d", "col_field3d", "col_remap", "col_cyl", "col_sph", "col_mat2d", "col_mat3d",
    "surf", "resurf", "plane", "x_lt", "x_gt", "y_lt", "y_gt", "z_lt", "z_gt", "biplane",
    "x_in", "y_in", "z_in", "quad", "ellipsoid", "sphere", "x_ell_cyl", "y_ell_cyl",
    "z_ell_cyl", "x_cyl", "y_cyl", "z_cyl", "x_ell_cone", "y_ell_cone", "z_ell_cone", "x_cone",
    "y_cone", "z_cone", "trans", "trans_x", "trans_y", "trans_z", "scale", "scale_x",
    "scale_y", "scale_z", "rot_x", "rot_y", "rot_z", "union", "isect", "diff", "sdiff",
    "extent", "set_value", "set_xyz", "set_rgb", "set_col", "set_surf", "set_shape",
    "set_background", "set_ambient", "set_attenuation", "add_light", "render", "visdiff",
    "include",
    // last: tok_include
};

namespace {

constexpr int ctrl_z = 26;

// Keywords are found by a hash of the word, taken while it is scanned, in a
// table of twice a power of two past their number: one comparison for a
// keyword, none mostly for an identifier, whatever the number of keywords.
constexpr std::uint32_t hash_start = 2166136261u;
constexpr std::uint32_t hash_step(std::uint32_t h, unsigned char c) { return (h ^ c) * 16777619u; }
constexpr std::size_t keyword_slots = 256;  // a power of two
static_assert(keyword_slots >= 2 * keyword_count);

constexpr std::uint32_t hash_of(const char* text) {
    std::uint32_t h = hash_start;
    for (; *text != 0; ++text) h = hash_step(h, static_cast<unsigned char>(*text));
    return h;
}

constexpr bool same_text(const char* a, const char* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

struct KeywordTable {
    signed char keyword[keyword_slots];  // index into keyword_names, or -1
};

// Open addressing, probing the next slot while one is taken.
constexpr KeywordTable make_keyword_table() {
    KeywordTable t{};
    for (auto& k : t.keyword) k = -1;
    for (int k = 0; k < keyword_count; ++k) {
        std::size_t slot = hash_of(keyword_names[k]) & (keyword_slots - 1);
        while (t.keyword[slot] >= 0) slot = (slot + 1) & (keyword_slots - 1);
        t.keyword[slot] = static_cast<signed char>(k);
    }
    return t;
}

constexpr KeywordTable keyword_table = make_keyword_table();

// The keyword index of text, whose hash is h, or -1.
constexpr int find_keyword(std::uint32_t h, const char* text) {
    for (std::size_t slot = h & (keyword_slots - 1);; slot = (slot + 1) & (keyword_slots - 1)) {
        int k = keyword_table.keyword[slot];
        if (k < 0) return -1;
        if (same_text(keyword_names[k], text)) return k;
    }
}

constexpr bool every_keyword_found() {
    for (int k = 0; k < keyword_count; ++k)
        if (find_keyword(hash_of(keyword_names[k]), keyword_names[k]) != k) return false;
    return true;
}
static_assert(every_keyword_found());

// Classes by code: bytes above 127 belong to none.
bool is_space(int c) { return c == ' ' || (c >= 9 && c <= 13); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_word(int c) { return is_letter(c) || is_digit(c) || c == '_'; }
bool is_number_char(int c) {
    return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// One character of the file as text: carriage returns vanish, and a Ctrl-Z
// ends the file for good.
int read_char(Lexer& lx) {
    if (lx.at_end) return lexer_eof;
    for (;;) {
        // Only this thread reads the file: no lock per character.
        int c = getc_unlocked(lx.file);
        if (c == '\r') continue;
        // A read that fails is not the end of the scene: what follows would be lost.
        if (c == EOF && std::ferror(lx.file)) fatal_error("can't read %s", lx.name.c_str());
        if (c == EOF || c == ctrl_z) {
            lx.at_end = true;
            return lexer_eof;
        }
        return c;
    }
}

void advance(Lexer& lx) { lx.lookahead = read_char(lx); }

Token scan_number(Lexer& lx) {
    std::string text;
    while (lx.lookahead != lexer_eof && is_number_char(lx.lookahead)) {
        if (text.size() == max_number_length) scene_error(lx, "number too long");
        text.push_back(static_cast<char>(lx.lookahead));
        advance(lx);
    }
    // The longest leading part that forms a decimal number counts; the gathered
    // characters can hold neither hex nor inf, so strtod reads just that.
    // from_chars reads the same numbers to the same nearest double, faster;
    // strtod keeps what it does not take: a leading plus, and values too
    // large or too small for a double, which strtod rounds to infinity or
    // towards 0.
    double value = 0.0;
    const char* begin = text.data();
    const auto [stop, error] = std::from_chars(begin, begin + text.size(), value);
    if (text[0] == '+' || error != std::errc() || stop == begin) {
        char* end = nullptr;
        value = std::strtod(text.c_str(), &end);
        if (end == text.c_str()) scene_error(lx, "invalid number %s", text.c_str());
    }
    lx.number_value = value;
    return tok_number;
}

Token scan_string(Lexer& lx) {
    lx.string_text.clear();
    // Line feeds inside a string are stored and, by design, not counted.
    for (;;) {
        int c = read_char(lx);
        if (c == lexer_eof) {
            lx.lookahead = lexer_eof;
            return tok_string;
        }
        if (c == '"') break;
        if (lx.string_text.size() == max_string_length) scene_error(lx, "string too long");
        lx.string_text.push_back(static_cast<char>(c));
    }
    advance(lx);
    return tok_string;
}

Token scan_word(Lexer& lx) {
    lx.ident_text.clear();
    std::uint32_t h = hash_start;
    while (lx.lookahead != lexer_eof && is_word(lx.lookahead)) {
        if (lx.ident_text.size() == max_ident_length) scene_error(lx, "identifier too long");
        lx.ident_text.push_back(static_cast<char>(lx.lookahead));
        h = hash_step(h, static_cast<unsigned char>(lx.lookahead));
        advance(lx);
    }
    int k = find_keyword(h, lx.ident_text.c_str());
    return k < 0 ? tok_ident : static_cast<Token>(first_keyword + k);
}

}  // namespace

std::unique_ptr<Lexer> lexer_open(std::FILE* file, const std::string& name, ProgramState& state) {
    auto lx = std::make_unique<Lexer>(state);
    lx->file = file;
    lx->name = name;
    lx->line = 1;
    advance(*lx);
    return lx;
}

std::FILE* lexer_close(std::unique_ptr<Lexer> lx) { return lx->file; }

Token next_token(Lexer& lx) {
    for (;;) {
        // The one place where lines are counted.
        while (lx.lookahead != lexer_eof && is_space(lx.lookahead)) {
            if (lx.lookahead == '\n') ++lx.line;
            advance(lx);
        }
        if (lx.lookahead == lexer_eof) return tok_eof;
        if (lx.lookahead != ';') break;
        while (lx.lookahead != lexer_eof && lx.lookahead != '\n') advance(lx);
    }
    int c = lx.lookahead;
    switch (c) {
        case ',': advance(lx); return tok_comma;
        case '(': advance(lx); return tok_lparen;
        case ')': advance(lx); return tok_rparen;
        case '"': return scan_string(lx);
        default: break;
    }
    if (is_digit(c) || c == '+' || c == '-' || c == '.') return scan_number(lx);
    if (is_letter(c) || c == '_') return scan_word(lx);
    scene_error(lx, "character 0x%02x not expected", static_cast<unsigned>(c));
}

void expect_token(Lexer& lx, Token kind, const char* what) {
    if (next_token(lx) != kind) scene_error(lx, "expected %s", what);
}
