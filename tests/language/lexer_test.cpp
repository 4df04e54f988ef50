/*
 * Feeds texts to next_token and checks the codes, values and line numbers it leaves in the lexer.
 * It covers the keyword table, numbers compared with strtod, strings and comments, the repeated
 * end-of-file token and the text of an error. Token checks on one lexer depend on their order, as
 * each call moves it on.
 */
#include "language/lexer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "error.h"
#include "language/string_lexer.h"

TEST(Lexer, EveryKeywordHasItsCode) {
    for (int k = 0; k < keyword_count; ++k) {
        SCOPED_TRACE(keyword_names[k]);
        StringLexer lx(keyword_names[k]);
        EXPECT_EQ(next_token(*lx), first_keyword + k);
    }
    struct Fixed {
        const char* word;
        int code;
    };
    // The loop above still passes if a word is inserted into the table, since the later codes
    // shift with it; these fixed numbers catch that.
    const Fixed fixed[] = {{"rad", 7},     {"surf", 22},      {"biplane", 31}, {"x_cyl", 41},
                           {"trans", 50},  {"rot_z", 60},     {"extent", 65},  {"set_value", 66},
                           {"include", 78}, {"union", tok_union}};
    for (const auto& f : fixed) {
        SCOPED_TRACE(f.word);
        StringLexer lx(f.word);
        EXPECT_EQ(next_token(*lx), f.code);
    }
}

TEST(Lexer, NumberTexts) {
    struct Case {
        const char* text;
        double value;
    };
    // Each text is one number token whose value comes from its valid start: 1-2 is 1 with the -2
    // swallowed, and 1e is 1. The tok_eof check shows that nothing is left over.
    const Case cases[] = {{"3e2", 300}, {"1-2", 1}, {"1.5.3", 1.5}, {"2e+", 2},
                          {"-2.5", -2.5}, {".5", 0.5}, {"1e", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        StringLexer lx(c.text);
        ASSERT_EQ(next_token(*lx), tok_number);
        EXPECT_EQ(lx->number_value, c.value);
        EXPECT_EQ(next_token(*lx), tok_eof);
    }
}

TEST(Lexer, NumbersReadAsStrtodReadsThem) {
    // Leading plus, overflow to infinity, underflow to 0, subnormals,
    // halfway cases and long digit strings: each the double strtod gives,
    // bit for bit.
    const char* texts[] = {"+5",  "+.5e1", "1e999", "-1e999", "1e-400", "-1e-400", "4.9e-324",
                           "2.4703282292062327e-324", "2.2250738585072011e-308", "0.1", "-0",
                           "9007199254740993", "123456789012345678901234567890", "1.7976931348623158e308",
                           "1.7976931348623159e308"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        StringLexer lx(text);
        ASSERT_EQ(next_token(*lx), tok_number);
        const double want = std::strtod(text, nullptr);
        // Comparing bytes tells -0 from 0, which == would treat as equal.
        EXPECT_EQ(std::memcmp(&lx->number_value, &want, sizeof want), 0);
    }
}

TEST(Lexer, TokenSequences) {
    StringLexer lx("1,2 -x ; comment \"no\"\n Sphere sphere \"a;b\nc\"(");
    EXPECT_EQ(next_token(*lx), tok_number);
    EXPECT_EQ(next_token(*lx), tok_comma);
    EXPECT_EQ(next_token(*lx), tok_number);
    EXPECT_EQ(lx->number_value, 2);
    // The throw leaves the minus consumed, so the next call goes on with x.
    EXPECT_THROW(next_token(*lx), KessaError);  // a lone "-"
    EXPECT_EQ(next_token(*lx), tok_ident);
    EXPECT_EQ(lx->ident_text, "x");
    // The comment runs to the line feed, quotes and all, and Sphere with a capital is not the
    // keyword.
    EXPECT_EQ(next_token(*lx), tok_ident);
    EXPECT_EQ(lx->ident_text, "Sphere");
    EXPECT_EQ(lx->line, 2u);
    EXPECT_EQ(next_token(*lx), tok_sphere);
    EXPECT_EQ(next_token(*lx), tok_string);
    EXPECT_EQ(lx->string_text, "a;b\nc");
    EXPECT_EQ(next_token(*lx), tok_lparen);
    EXPECT_EQ(lx->line, 2u);  // the line feed inside the string is not counted
    EXPECT_EQ(next_token(*lx), tok_eof);
    EXPECT_EQ(next_token(*lx), tok_eof);
}

TEST(Lexer, UnterminatedStringTakesTheRest) {
    StringLexer lx("\"abc\ndef");
    EXPECT_EQ(next_token(*lx), tok_string);
    EXPECT_EQ(lx->string_text, "abc\ndef");
    EXPECT_EQ(next_token(*lx), tok_eof);
}

TEST(Lexer, ErrorsCarryFileAndLine) {
    StringLexer lx("\n\n  )", "dir/a.scn");
    try {
        expect_token(*lx, tok_comma, ",");
        FAIL() << "no error";
    } catch (const KessaError& e) {
        EXPECT_STREQ(e.what(), "dir/a.scn(3): expected ,");
    }
}
