// A Lexer reading from a string, for tests of the parsers.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "language/lexer.h"
#include "language/program.h"

class StringLexer {
public:
    // The parsers read and define the variables of state, as a scene's do.
    StringLexer(ProgramState& state, const std::string& text, const std::string& name = "s.scn")
        : text_(text), file_(open_text(text_)), lx_(lexer_open(file_, name, state)) {}
    // With a fresh state of its own, for text that names no variable.
    explicit StringLexer(const std::string& text, const std::string& name = "s.scn")
        : own_state_(std::make_unique<ProgramState>()), text_(text), file_(open_text(text_)),
          lx_(lexer_open(file_, name, *own_state_)) {}
    ~StringLexer() {
        lexer_close(std::move(lx_));
        std::fclose(file_);
    }
    StringLexer(const StringLexer&) = delete;
    StringLexer& operator=(const StringLexer&) = delete;
    Lexer& operator*() { return *lx_; }
    Lexer* operator->() { return lx_.get(); }

private:
    static std::FILE* open_text(std::string& text) {
        return fmemopen(text.data(), text.empty() ? 1 : text.size(), "r");
    }

    std::unique_ptr<ProgramState> own_state_;  // null when the state is lent
    // Declared in the order they must be built: the stream reads text_'s own buffer, and the lexer
    // reads the stream.
    std::string text_;
    std::FILE* file_;
    std::unique_ptr<Lexer> lx_;
};
