#include "language/statements.h"

#include "error.h"

void run_statements(Lexer& lx) {
    for (;;) {
        Token t = next_token(lx);
        if (t == tok_eof) return;
        scene_error(lx, "expected assignment, set_ambient, set_attenuation, add_light, render or include statement");
    }
}
