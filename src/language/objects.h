// The statements that build colours, surfaces and shapes into variables,
// and render. Each is given the Lexer after its keyword.
#pragma once

#include "language/lexer.h"

void statement_set_col(Lexer& lx);
void statement_set_surf(Lexer& lx);
void statement_set_shape(Lexer& lx);
void statement_render(Lexer& lx);
