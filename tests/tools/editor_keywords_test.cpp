// The editor grammars know exactly the lexer's keywords: a keyword added to
// or dropped from the language must be added to or dropped from both. The
// scene fuzzers' dictionary holds every keyword too, among its other words.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/cli_runner.h"
#include "language/lexer.h"

namespace {

std::string read_source(const std::string& relative) {
    std::ifstream in(kessa_source_dir() + "/" + relative);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> lexer_keywords() {
    return std::set<std::string>(keyword_names, keyword_names + keyword_count);
}

// Words of "syn keyword GROUP word..." lines, but for contained groups
// (the TODO marks inside comments).
std::map<std::string, int> vim_keywords() {
    std::map<std::string, int> words;
    std::istringstream lines(read_source("editors/vim/syntax/kessa.vim"));
    std::string line;
    static const std::regex keyword_line(R"(^syn keyword (\w+) (.*)$)");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (!std::regex_match(line, m, keyword_line)) continue;
        std::istringstream rest(m[2].str());
        std::string word;
        if (rest.str().find("contained") != std::string::npos) continue;
        while (rest >> word) ++words[word];
    }
    return words;
}

// The alternatives of every keyword pattern "(?:a|b|c)(?![A-Za-z0-9_])".
std::map<std::string, int> textmate_keywords() {
    std::map<std::string, int> words;
    const std::string text = read_source("editors/vscode/syntaxes/kessa.tmLanguage.json");
    static const std::regex pattern(R"re("match": "\(\?:([A-Za-z0-9_|]+)\)\(\?!)re");
    for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m) {
        std::istringstream alternatives((*m)[1].str());
        std::string word;
        while (std::getline(alternatives, word, '|')) ++words[word];
    }
    return words;
}

void expect_same_keywords(const std::map<std::string, int>& grammar) {
    const std::set<std::string> lexer = lexer_keywords();
    for (const auto& word : lexer) EXPECT_TRUE(grammar.count(word)) << "missing " << word;
    for (const auto& [word, times] : grammar) {
        EXPECT_TRUE(lexer.count(word)) << "not a keyword: " << word;
        EXPECT_EQ(times, 1) << word << " listed more than once";
    }
}

}  // namespace

TEST(EditorKeywords, VimSyntaxHasTheLexersKeywords) {
    SCOPED_TRACE("editors/vim/syntax/kessa.vim");
    expect_same_keywords(vim_keywords());
}

TEST(EditorKeywords, TextMateGrammarHasTheLexersKeywords) {
    SCOPED_TRACE("editors/vscode/syntaxes/kessa.tmLanguage.json");
    expect_same_keywords(textmate_keywords());
}

// Lines of the form "word", each a word the fuzzer may splice in.
TEST(EditorKeywords, SceneFuzzDictionaryHasTheLexersKeywords) {
    SCOPED_TRACE("tests/fuzz/scene.dict");
    std::map<std::string, int> words;
    std::istringstream lines(read_source("tests/fuzz/scene.dict"));
    static const std::regex entry(R"re(^"([a-z_0-9]+)"$)re");
    std::string line;
    std::smatch m;
    while (std::getline(lines, line))
        if (std::regex_match(line, m, entry)) ++words[m[1].str()];
    for (const auto& word : lexer_keywords()) EXPECT_EQ(words[word], 1) << word;
}
