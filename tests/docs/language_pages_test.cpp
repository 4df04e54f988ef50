// The manual page kessa-scene(5) and docs/language.md describe the same
// language as the code: every keyword of the lexer and every message that
// the language and the renderer can stop with appear in both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "language/lexer.h"

namespace {

namespace fs = std::filesystem;

// The words of a roff page as a reader sees them: font changes and other
// escapes gone, special characters as their plain forms, macro names dropped.
std::string roff_text(std::string text) {
    static const std::vector<std::pair<std::regex, std::string>> rules = {
        {std::regex(R"(\\f(\[[A-Z]*\]|\(..|.))"), ""},
        {std::regex(R"(\\&|\\c)"), ""},
        {std::regex(R"(\\-)"), "-"},
        {std::regex(R"(\\\(aq)"), "'"},
        {std::regex(R"(\\\(dq)"), "\""},
        {std::regex(R"(\\e)"), "\\"},
        {std::regex(R"((^|\n)\.[A-Za-z]+ ?)"), "$1"},
    };
    for (const auto& [pattern, replacement] : rules)
        text = std::regex_replace(text, pattern, replacement);
    return text;
}

// Every message text handed to scene_error, fatal_error or expect_token, and
// the failure texts that are passed on to scene_error through "%s".
std::set<std::string> language_messages() {
    static const std::regex reported(
        R"re((?:scene_error\(\s*\w+\s*,|fatal_error\()\s*((?:"(?:[^"\\]|\\.)*"\s*)+))re");
    static const std::regex expected(R"re(expect_token\(\s*\w+\s*,\s*\w+\s*,\s*"([^"]*)"\s*\))re");
    static const std::regex passed_on(R"re("(can't [^"%]*)")re");
    static const std::regex piece(R"re("((?:[^"\\]|\\.)*)")re");
    std::set<std::string> messages;
    const fs::path src = fs::path(kessa_source_dir()) / "src";
    for (const char* dir : {"language", "render", "colour"}) {
        for (const auto& entry : fs::directory_iterator(src / dir)) {
            std::string code = read_file(entry.path());
            for (std::sregex_iterator m(code.begin(), code.end(), reported), end; m != end; ++m) {
                std::string literal = (*m)[1].str(), text;
                for (std::sregex_iterator p(literal.begin(), literal.end(), piece); p != end; ++p)
                    text += (*p)[1].str();
                if (text != "%s") messages.insert(text);
            }
            for (std::sregex_iterator m(code.begin(), code.end(), expected), end; m != end; ++m)
                messages.insert("expected " + (*m)[1].str());
            for (std::sregex_iterator m(code.begin(), code.end(), passed_on), end; m != end; ++m)
                messages.insert((*m)[1].str());
        }
    }
    return messages;
}

// A message as a pattern: each printf conversion stands for one word of the
// page (a placeholder such as "name", or an example value such as "10"). The
// message stands alone, on a line of its own or quoted, so that "factor is
// zero" is not found inside "at least one component of factor is zero".
std::regex message_pattern(const std::string& message) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    static const std::regex conversion(R"(%[0-9]*l?[sdux])");
    std::string escaped = std::regex_replace(message, special, R"(\$&)");
    return std::regex("(^|[\n`\"])" + std::regex_replace(escaped, conversion, R"(\S+)") +
                      "($|[\n`\"])");
}

struct Page {
    const char* name;
    std::string text;
};

std::vector<Page> pages() {
    const fs::path root(kessa_source_dir());
    return {{"man/kessa-scene.5", roff_text(read_file(root / "man/kessa-scene.5"))},
            {"docs/language.md", read_file(root / "docs/language.md")}};
}

TEST(LanguagePages, NameEveryKeyword) {
    for (const Page& page : pages()) {
        SCOPED_TRACE(page.name);
        ASSERT_FALSE(page.text.empty());
        for (const char* keyword : keyword_names) {
            std::regex word(std::string(R"((^|[^A-Za-z0-9_]))") + keyword + R"(($|[^A-Za-z0-9_]))");
            EXPECT_TRUE(std::regex_search(page.text, word)) << "keyword " << keyword;
        }
    }
}

TEST(LanguagePages, ListEveryMessage) {
    std::set<std::string> messages = language_messages();
    // A few the scan must find, so that a change of how errors are reported
    // cannot leave it finding nothing.
    for (const char* known : {"can't open %s", "expected )", "maximum of %d lights exceeded",
                              "unable to write %s"})
        EXPECT_EQ(messages.count(known), 1u) << known;
    for (const Page& page : pages()) {
        SCOPED_TRACE(page.name);
        for (const std::string& message : messages)
            EXPECT_TRUE(std::regex_search(page.text, message_pattern(message)))
                << "message \"" << message << "\"";
    }
}

}  // namespace
