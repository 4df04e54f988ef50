#include "language/variables.h"

#include "error.h"
#include "language/program.h"
#include "pixo/file_spec.h"

const char* const type_names[6] = {"value", "xyz_vector", "rgb_vector",
                                   "colour", "surface",    "shape"};

namespace {

ProgramState* state = nullptr;

}  // namespace

ProgramState& program_state() {
    if (state == nullptr) state = new ProgramState;
    return *state;
}

void program_reset() {
    delete state;
    state = new ProgramState;
}

std::string sandboxed_file_name(const std::string& name, FileUse use) {
    const ProgramState& s = program_state();
    std::string file = s.sandbox.file_name != nullptr ? s.sandbox.file_name(name, use) : name;
    if (s.observer != nullptr) {
        // Pictures and images carry their options after a comma.
        const bool has_options = use == FileUse::picture || use == FileUse::image;
        s.observer->file_named(use, name, has_options ? split_file_spec(file).name : file);
    }
    return file;
}

std::string read_new_name(Lexer& lx) {
    if (next_token(lx) != tok_ident) scene_error(lx, "expected new identifier");
    std::string name = lx.ident_text.substr(0, max_name_length);
    if (find_variable(name) >= 0) scene_error(lx, "redefinition of identifier %s", name.c_str());
    return name;
}

void define_variable(Lexer& lx, Variable variable) {
    auto& table = program_state().variables;
    if (table.size() >= static_cast<size_t>(max_variables)) scene_error(lx, "too many variables");
    if (table.capacity() == 0) table.reserve(max_variables);
    program_state().variable_index.emplace(variable.name, static_cast<int>(table.size()));
    table.push_back(std::move(variable));
}

int find_variable(const std::string& name) {
    const auto& index = program_state().variable_index;
    auto found = index.find(name);
    return found == index.end() ? -1 : found->second;
}

int lookup_variable(Lexer& lx, const std::string& name) {
    int index = find_variable(name);
    if (index < 0) scene_error(lx, "undefined variable %s", name.c_str());
    return index;
}

int lookup_typed_variable(Lexer& lx, const std::string& name, VarType needed) {
    int index = lookup_variable(lx, name);
    if (variable_at(index).type != needed)
        scene_error(lx, "expected %s variable", type_names[static_cast<int>(needed)]);
    return index;
}

Variable& variable_at(int index) { return program_state().variables[static_cast<size_t>(index)]; }
