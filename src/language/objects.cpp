#include "language/objects.h"

#include "error.h"

void statement_set_col(Lexer& lx) { scene_error(lx, "set_col is not built yet"); }
void statement_set_surf(Lexer& lx) { scene_error(lx, "set_surf is not built yet"); }
void statement_set_shape(Lexer& lx) { scene_error(lx, "set_shape is not built yet"); }
void statement_render(Lexer& lx) { scene_error(lx, "render is not built yet"); }
