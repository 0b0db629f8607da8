/*
 * Pins URICode's HTML and URI escaping to exact texts, in both directions. The two decoders treat
 * bad input differently: the HTML one copies what it cannot read as an entity, while the URI one
 * refuses the whole text with nullopt.
 */
#include <gtest/gtest.h>

#include "URICode.h"

TEST(URICode, EscapeHTML) {
  EXPECT_EQ(URICode::escapeHTML(std::nullopt), std::nullopt);
  EXPECT_EQ(URICode::escapeHTML(""), "");
  // A space becomes a non-breaking entity, while the apostrophe stays as it is.
  EXPECT_EQ(URICode::escapeHTML("a b\"c&d<e>f'g"), "a&nbsp;b&quot;c&amp;d&lt;e&gt;f'g");
  EXPECT_EQ(URICode::escapeHTML("\xE4\xBD\xA0\xE5\xA5\xBD-\xF0\x9F\x98\x80"),
            "\xE4\xBD\xA0\xE5\xA5\xBD-\xF0\x9F\x98\x80");
}

// Numeric entities go through a small table rather than by character code: 151 gives a hyphen, but
// 65 gives a space, not 'A'. A number with a letter in it is copied unchanged.
TEST(URICode, UnescapeHTMLTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"AT&T", "AT&T"},
      {"&amp;lt;", "&lt;"},  // one pass only
      {"&lt;b&gt; &quot;x&quot;&nbsp;&amp;", "<b> \"x\" &"},
      {"&#151;", "-"},
      {"&#65;", " "},
      {"&#;", " "},
      {"&#123;&#125;&#133;&#146;&#147;&#148;", "{}...'\"\""},
      {"&#12a;", "&#12a;"},
      {"&LT;", "&LT;"},
      {"&abcdef;", "&abcdef;"},  // name too long: copied as it stands
      {"&abcde;", "&abcde;"},    // unknown five-letter name
      {"a;b", "a;b"},
      {"&&lt;", "&<"},
      {"tail &amp", "tail &amp"},
      {"&\xE4\xBD\xA0;", "&\xE4\xBD\xA0;"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(URICode::unescapeHTML(std::string(in)), out) << in;
  // No text gives an empty string here, whereas escapeHTML passes nullopt on.
  EXPECT_EQ(URICode::unescapeHTML(std::nullopt), "");
}

TEST(URICode, EscapeURIComponent) {
  EXPECT_EQ(URICode::escapeURIComponent(std::nullopt), std::nullopt);
  EXPECT_EQ(URICode::escapeURIComponent("a b&c"), "a%20b%26c");
  EXPECT_EQ(URICode::escapeURIComponent("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(URICode::escapeURIComponent("!*'();:@&=+$,/?%#[]"),
            "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
  EXPECT_EQ(URICode::escapeURIComponent("\xE4\xBD\xA0"), "%E4%BD%A0");
}

TEST(URICode, UnescapeURIComponent) {
  EXPECT_EQ(URICode::unescapeURIComponent("%E4%BD%A0"), "\xE4\xBD\xA0");
  EXPECT_EQ(URICode::unescapeURIComponent("%e4%bd%a0"), "\xE4\xBD\xA0");
  // A plus sign stays a plus; form encoding's reading as a space does not apply.
  EXPECT_EQ(URICode::unescapeURIComponent("a+b"), "a+b");
  EXPECT_EQ(URICode::unescapeURIComponent("a%20b%26c"), "a b&c");
  EXPECT_EQ(URICode::unescapeURIComponent(""), "");
  // Broken escapes come first, then bytes that are not UTF-8: a cut sequence, a byte that never
  // occurs, an overlong slash, the surrogate U+D800 and U+110000, one past the last code point.
  for (const char* bad : {"%", "%4", "a%G1", "%%", "%E4%BD", "%FF", "%C0%AF", "%ED%A0%80", "%F4%90%80%80"})
    EXPECT_EQ(URICode::unescapeURIComponent(std::string(bad)), std::nullopt) << bad;
  EXPECT_EQ(URICode::unescapeURIComponent(std::nullopt), std::nullopt);
  // Round trip of everything the escaper makes.
  std::string all = "x\xF0\x9F\x98\x80 !*'()\xE4\xBD\xA0%";
  // The closing percent sign must itself be escaped, or decoding would meet a broken escape and
  // give nullopt.
  EXPECT_EQ(URICode::unescapeURIComponent(URICode::escapeURIComponent(all)), all);
}
