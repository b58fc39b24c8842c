// The one way texts are shown to a person: every byte visible, nothing that
// acts on a terminal or a page, the one table of what is escaped, the three
// forms, the cut of long texts, and the UTF-8 check that arguments must pass.
#include "hostsdk/text_quote.h"
#include "hostsdk/utf8.h"

#include <fstream>
#include <set>
#include <string>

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
  // Some literals are split because a hex escape takes in the hex digits that follow it: in
  // "\x9b2J" the 2 would join the escape.
  const std::vector<Case> cases = {
      {"plain", "TOTAL MASS FLOW", "\"TOTAL MASS FLOW\""},
      {"line feed, tab, return", "25\nC\t\r", "\"25\\nC\\t\\r\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"escape sequence", "\x1b[31mred", "\"\\x1B[31mred\""},
      {"bell and delete", "\x07\x7f", "\"\\x07\\x7F\""},
      {"C1 control sequence introducer", "\xc2\x9b" "2J", "\"\\u009B2J\""},
      {"right-to-left override", "abc\xe2\x80\xae" "def", "\"abc\\u202Edef\""},
      {"isolates and marks", "\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c", "\"\\u2066\\u2069\\u200F\\u061C\""},
      {"zero-width space, joiner, word joiner", "a\xe2\x80\x8b" "b\xe2\x80\x8d" "c\xe2\x81\xa0", "\"a\\u200Bb\\u200Dc\\u2060\""},
      {"soft hyphen and byte order mark", "\xc2\xad\xef\xbb\xbf", "\"\\u00AD\\uFEFF\""},
      {"tag characters beyond U+FFFF", "\xf3\xa0\x80\x81\xf3\xa0\x81\xbf", "\"\\U000E0001\\U000E007F\""},
      {"letters beside the format characters kept", "\xc2\xac\xc2\xae\xe2\x80\x8a\xe2\x80\x90", "\"\xc2\xac\xc2\xae\xe2\x80\x8a\xe2\x80\x90\""},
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
    // The bare form lacks just the two outer marks, so its expected text is the quoted one without
    // its first and last character. Quotes and backslashes inside stay escaped.
    EXPECT_EQ(QuoteText(c.text, QuoteForm::kBare), c.quoted.substr(1, c.quoted.size() - 2));
  }
}

// The table holds C0, DEL, C1 and exactly the code points that Unicode's own
// database (Debian's unicode-data) puts in category Cf.
TEST(QuoteText, TheEscapedCharactersAreTheControlsAndUnicodesFormatCharacters) {
  std::ifstream database("/usr/share/unicode/UnicodeData.txt");
  if (!database) GTEST_SKIP() << "no /usr/share/unicode/UnicodeData.txt (package unicode-data)";
  std::set<uint32_t> expected;
  for (uint32_t c = 0; c < 0x20; ++c) expected.insert(c);
  for (uint32_t c = 0x7F; c <= 0x9F; ++c) expected.insert(c);
  for (std::string line; std::getline(database, line);) {
    // CODE;NAME;CATEGORY;...
    const size_t first = line.find(';'), second = line.find(';', first + 1);
    if (line.compare(second + 1, 3, "Cf;") == 0) expected.insert(static_cast<uint32_t>(std::stoul(line.substr(0, first), nullptr, 16)));
  }
  // The controls alone make 65 (32 of C0, then 33 from 7F to 9F), so at least 96 must come from
  // the database. An empty or misread file fails here.
  ASSERT_GT(expected.size(), 160u);
  std::set<uint32_t> table;
  uint32_t previous = 0;
  for (const hostsdk::CodeRange& range : hostsdk::EscapedCharacters()) {
    // previous is one past the end of the range before, so ranges must ascend without overlap,
    // though they may touch.
    EXPECT_LE(previous, range.first);
    EXPECT_LE(range.first, range.last);
    for (uint32_t c = range.first; c <= range.last; ++c) table.insert(c);
    previous = range.last + 1;
  }
  EXPECT_EQ(table, expected);
  for (uint32_t c = 0; c < 0x110000; ++c) ASSERT_EQ(hostsdk::IsEscapedCharacter(c), expected.count(c) == 1) << c;
}

TEST(QuoteText, InlineFormLeavesQuotesAndBackslashes) {
  EXPECT_EQ(QuoteText("s.json: no slot \"A\\B\"\x1b[2J\n", QuoteForm::kInline),
            "s.json: no slot \"A\\B\"\\x1B[2J\\n");
}

TEST(QuoteText, CutsLongTextsAtAWholeCharacter) {
  // The outer marks don't count towards the limit: six bytes fit a limit of 6, and a seventh
  // brings the cut. The dots stand after the closing quote, so they can't be taken for part of the
  // text.
  EXPECT_EQ(QuoteText("abcdef", QuoteForm::kQuoted, 6), "\"abcdef\"");
  EXPECT_EQ(QuoteText("abcdefg", QuoteForm::kQuoted, 6), "\"abcdef\"...");
  // A two-byte letter that would straddle the limit is left out whole.
  EXPECT_EQ(QuoteText("abcde\xc3\xa9", QuoteForm::kQuoted, 6), "\"abcde\"...");
  // The trace's form: 160 bytes, then "..." after the quotes; null shown.
  EXPECT_EQ(hostsdk::TraceQuote(std::string(161, 'x').c_str()), "\"" + std::string(160, 'x') + "\"...");
  EXPECT_EQ(hostsdk::TraceQuote(std::string(160, 'x').c_str()), "\"" + std::string(160, 'x') + "\"");
  // Shown without quotes, null can't be confused with the text (null), which would have them.
  EXPECT_EQ(hostsdk::TraceQuote(nullptr), "(null)");
}

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  // Validity is separate from escaping: U+202E passes here although QuoteText escapes it. The last
  // text is U+10FFFF, the highest code point.
  for (const std::string ok : {"", "ASCII", "\xc3\xa9", "\xe2\x80\xae", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"})
    EXPECT_TRUE(IsValidUtf8(ok)) << QuoteText(ok);
  // In order: a byte that UTF-8 never uses, a continuation without a lead, a cut sequence, the
  // slash overlong in two and three bytes, a surrogate, two values above U+10FFFF, and a lead
  // followed by a plain character.
  for (const std::string bad : {"\xff", "\x80", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                "\xf5\x80\x80\x80", "a\xc3(b"})
    EXPECT_FALSE(IsValidUtf8(bad)) << QuoteText(bad);
}

}  // namespace
