// A Lexer reading from a string, for tests of the parsers.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "language/lexer.h"

class StringLexer {
public:
    // An empty text still opens one byte, its terminator, because fmemopen may refuse a size of
    // zero.
    explicit StringLexer(const std::string& text, const std::string& name = "s.scn")
        : text_(text), file_(fmemopen(text_.data(), text_.size() == 0 ? 1 : text_.size(), "r")),
          lx_(lexer_open(file_, name)) {}
    ~StringLexer() {
        lexer_close(std::move(lx_));
        std::fclose(file_);
    }
    StringLexer(const StringLexer&) = delete;
    StringLexer& operator=(const StringLexer&) = delete;
    Lexer& operator*() { return *lx_; }
    Lexer* operator->() { return lx_.get(); }

private:
    // Declared in the order they must be built: the stream reads text_'s own buffer, and the lexer
    // reads the stream.
    std::string text_;
    std::FILE* file_;
    std::unique_ptr<Lexer> lx_;
};
