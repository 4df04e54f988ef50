/*
 * Keeps the variables of a run in a table, with an index from name to position beside it. A
 * definition first claims a name that is not yet taken, and the finished variable is appended
 * after its expression has been read. Lookups go from name to position to variable, and a missing
 * name or a wrong type ends in a scene error.
 */
#include "language/variables.h"

#include "error.h"
#include "language/program.h"
#include "pixo/file_spec.h"

const char* const type_names[6] = {"value", "xyz_vector", "rgb_vector",
                                   "colour", "surface",    "shape"};

std::string sandboxed_file_name(const ProgramState& state, const std::string& name, FileUse use) {
    const SceneSandbox& sandbox = state.sandbox;
    std::string file = sandbox.file_name != nullptr ? sandbox.file_name(name, use) : name;
    if (state.observer != nullptr) {
        // Pictures and images carry their options after a comma.
        const bool has_options = use == FileUse::picture || use == FileUse::image;
        state.observer->file_named(use, name, has_options ? split_file_spec(file).name : file);
    }
    return file;
}

std::string read_new_name(Lexer& lx) {
    if (next_token(lx) != tok_ident) scene_error(lx, "expected new identifier");
    // Longer names are cut before the duplicate test, so two names that differ only after the
    // limit count as a redefinition.
    std::string name = lx.ident_text.substr(0, max_name_length);
    if (find_variable(lx.state, name) >= 0)
        scene_error(lx, "redefinition of identifier %s", name.c_str());
    return name;
}

void define_variable(Lexer& lx, Variable variable) {
    auto& table = lx.state.variables;
    if (table.size() >= static_cast<size_t>(max_variables)) scene_error(lx, "too many variables");
    // Room for the full table is taken once, so with the size test above push_back never
    // reallocates and references to stored variables stay valid.
    if (table.capacity() == 0) table.reserve(max_variables);
    // The current size is the position the variable is about to take. The name is copied here,
    // before the move below empties it.
    lx.state.variable_index.emplace(variable.name, static_cast<int>(table.size()));
    table.push_back(std::move(variable));
}

int find_variable(const ProgramState& state, const std::string& name) {
    const auto& index = state.variable_index;
    auto found = index.find(name);
    return found == index.end() ? -1 : found->second;
}

int lookup_variable(Lexer& lx, const std::string& name) {
    int index = find_variable(lx.state, name);
    if (index < 0) scene_error(lx, "undefined variable %s", name.c_str());
    return index;
}

Variable& lookup_typed_variable(Lexer& lx, const std::string& name, VarType needed) {
    Variable& variable = variable_at(lx.state, lookup_variable(lx, name));
    if (variable.type != needed)
        scene_error(lx, "expected %s variable", type_names[static_cast<int>(needed)]);
    return variable;
}

Variable& variable_at(ProgramState& state, int index) {
    return state.variables[static_cast<size_t>(index)];
}
