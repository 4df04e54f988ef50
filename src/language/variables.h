// The variable table of a run (in its ProgramState): 500 typed variables in
// all, names of at most 30 characters, unique across types. A variable is
// defined once and owns its colour, surface or shape until the run ends;
// every reference hands the expression a copy of its own. The functions given
// a Lexer use the table of the state it carries.
#pragma once

#include <memory>
#include <string>

#include "colour/colour.h"
#include "colour/surface.h"
#include "geometry/shape.h"
#include "geometry/xyz.h"
#include "language/lexer.h"
#include "scene_limits.h"

enum class VarType : int { value = 0, xyz_vector, rgb_vector, colour, surface, shape };

// The texts that messages use for the types, in code order.
extern const char* const type_names[6];

struct ProgramState;

struct Variable {
    std::string name;
    VarType type = VarType::value;
    double value = 0;
    Xyz xyz{};
    Rgb rgb{};
    std::unique_ptr<Colour> colour;
    std::shared_ptr<const Surface> surface;
    std::unique_ptr<Shape> shape;
    int depth = 0;   // levels of the colour or shape tree, kept to bound nesting
    long nodes = 0;  // nodes the variable holds, surface and colour nodes shared
                     // between its leaves counted once
    long copy_nodes = 0;  // nodes a use of the variable copies
};

// Scans the new name (its first 30 characters) and refuses one already defined.
std::string read_new_name(Lexer& lx);

// Stores the variable; the capacity is tested only now, after its expression.
void define_variable(Lexer& lx, Variable variable);

// The index of the variable of that name, or -1.
int find_variable(const ProgramState& state, const std::string& name);
int lookup_variable(Lexer& lx, const std::string& name);
// The variable of that name, which must be of the type needed.
Variable& lookup_typed_variable(Lexer& lx, const std::string& name, VarType needed);

Variable& variable_at(ProgramState& state, int index);

// The common shape of the set_ statements: the name is read and checked
// before the expression, which parse stores into the variable; the capacity
// is tested only after it.
template <typename Parse>
void define_statement(Lexer& lx, VarType type, Parse parse) {
    Variable v;
    v.name = read_new_name(lx);
    v.type = type;
    parse(v);
    define_variable(lx, std::move(v));
}
