// The one way texts are shown to a person: every byte visible, nothing that
// acts on a terminal, the three forms, the cut of long texts, and the UTF-8
// check that arguments must pass.
#include "hostsdk/text_quote.h"
#include "hostsdk/utf8.h"

#include <gtest/gtest.h>

#include "hostsdk/trace.h"

namespace {

using hostsdk::IsValidUtf8;
using hostsdk::QuoteForm;
using hostsdk::QuoteText;

TEST(QuoteText, EscapesControlsBidiAndStrayBytesAndKeepsLetters) {
  struct Case {
    const char* name;
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"plain", "TOTAL MASS FLOW", "\"TOTAL MASS FLOW\""},
      {"line feed, tab, return", "25\nC\t\r", "\"25\\nC\\t\\r\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"escape sequence", "\x1b[31mred", "\"\\x1B[31mred\""},
      {"bell and delete", "\x07\x7f", "\"\\x07\\x7F\""},
      {"C1 control sequence introducer", "\xc2\x9b" "2J", "\"\\u009B2J\""},
      {"right-to-left override", "abc\xe2\x80\xae" "def", "\"abc\\u202Edef\""},
      {"isolates and marks", "\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c", "\"\\u2066\\u2069\\u200F\\u061C\""},
      {"letters kept", "\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80", "\"\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80\""},
      {"stray bytes", "a\xff\x80z", "\"a\\xFF\\x80z\""},
      {"lone C1 byte", "\x9b", "\"\\x9B\""},
      {"overlong slash", "\xc0\xaf", "\"\\xC0\\xAF\""},
      {"surrogate", "\xed\xa0\x80", "\"\\xED\\xA0\\x80\""},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\"\\xF4\\x90\\x80\\x80\""},
      {"truncated sequence", "\xe2\x80", "\"\\xE2\\x80\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteText(c.text), c.quoted);
    EXPECT_EQ(QuoteText(c.text, QuoteForm::kBare), c.quoted.substr(1, c.quoted.size() - 2));
  }
}

TEST(QuoteText, InlineFormLeavesQuotesAndBackslashes) {
  EXPECT_EQ(QuoteText("s.json: no slot \"A\\B\"\x1b[2J\n", QuoteForm::kInline),
            "s.json: no slot \"A\\B\"\\x1B[2J\\n");
}

TEST(QuoteText, CutsLongTextsAtAWholeCharacter) {
  EXPECT_EQ(QuoteText("abcdef", QuoteForm::kQuoted, 6), "\"abcdef\"");
  EXPECT_EQ(QuoteText("abcdefg", QuoteForm::kQuoted, 6), "\"abcdef\"...");
  // A two-byte letter that would straddle the limit is left out whole.
  EXPECT_EQ(QuoteText("abcde\xc3\xa9", QuoteForm::kQuoted, 6), "\"abcde\"...");
  // The trace's form: 160 bytes, then "..." after the quotes; null shown.
  EXPECT_EQ(hostsdk::TraceQuote(std::string(161, 'x').c_str()), "\"" + std::string(160, 'x') + "\"...");
  EXPECT_EQ(hostsdk::TraceQuote(std::string(160, 'x').c_str()), "\"" + std::string(160, 'x') + "\"");
  EXPECT_EQ(hostsdk::TraceQuote(nullptr), "(null)");
}

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  for (const std::string ok : {"", "ASCII", "\xc3\xa9", "\xe2\x80\xae", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"})
    EXPECT_TRUE(IsValidUtf8(ok)) << QuoteText(ok);
  for (const std::string bad : {"\xff", "\x80", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                "\xf5\x80\x80\x80", "a\xc3(b"})
    EXPECT_FALSE(IsValidUtf8(bad)) << QuoteText(bad);
}

}  // namespace
