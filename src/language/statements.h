// The statement loop of one scene file, on the state its Lexer carries.
#pragma once

#include "language/lexer.h"

// Executes statements until the end of the file.
void run_statements(Lexer& lx);
