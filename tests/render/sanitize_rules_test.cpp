// The single-value rules of the safety check: tame, unsafeKey, SAFE_IMG, the
// link checks and the style check.
#include <gtest/gtest.h>

#include <string>

#include "core/render/sanitize.h"

namespace orvelle::render {
namespace {

// The expected output shows both straight double quotes becoming U+201D, not an opening and
// closing pair. The apostrophe becomes U+2019.
TEST(Tame, QuotesBecomeTypographicAndMarkupCharactersGo) {
    EXPECT_EQ(tame("it's \"x\""), "it\u2019s \u201Dx\u201D");
    EXPECT_EQ(tame("<b>a;b{c}(d)\\e`f</b>"), "babcdef/b");
    EXPECT_EQ(tame("#1f5a46"), "#1f5a46");
    // Accented letters and the en dash come through whole, so multi-byte UTF-8 text is not cut
    // apart by the character removal.
    EXPECT_EQ(tame("Ünïcödé – ok"), "Ünïcödé – ok");
    EXPECT_EQ(tame(""), "");
}

// The three prototype names must match exactly and case-sensitively: "proto", "__proto" and
// "Constructor" are allowed. Any one markup character anywhere in a key is enough to refuse it.
TEST(UnsafeKey, PrototypeNamesAndMarkupCharacters) {
    for (const char* key : {"__proto__", "constructor", "prototype", "a<b", "a>b", "a\"b", "a'b", "a`b", "a;b", "a{b",
                            "a}b", "a(b", "a)b", "a\\b"}) {
        // Streaming the key into the expectation makes a failure name the key that broke it.
        EXPECT_TRUE(unsafeKey(key)) << key;
    }
    // The empty key and a non-ASCII key are allowed, as are '-', '.' and '_'.
    for (const char* key : {"kindle", "styleMods", "proto", "__proto", "Constructor", "a-b.c_d", "", "ключ"}) {
        EXPECT_FALSE(unsafeKey(key)) << key;
    }
}

// Every accepted source starts "data:image/" plus one of the listed picture types, in any letter
// case. Next come optional non-empty ";param" parts without spaces, then a comma. Content after
// the comma may be empty, but spaces, U+00A0, U+2028, quotes, backtick and backslash are refused
// there.
TEST(SafeImg, AcceptsOnlyDataAddressesOfPictures) {
    struct Case {
        const char* src;
        bool safe;
    };
    // A leading space, a missing comma, an empty ";;" part and a look-alike type such as "pngx"
    // all fail. So the pattern is matched from the very first character, and each part must be
    // whole.
    const Case cases[] = {
        {"data:image/png;base64,iVBORw0KGgo=", true},
        {"data:image/jpeg;base64,/9j/4AAQ", true},
        {"data:image/jpg;base64,AA", true},
        {"data:image/gif;base64,R0lG", true},
        {"data:image/webp;base64,AA", true},
        {"data:image/bmp;base64,AA", true},
        {"data:image/avif;base64,AA", true},
        {"data:image/svg+xml;base64,AA", true},
        {"data:image/svg+xml,%3Csvg%3E", true},
        {"DATA:IMAGE/PNG;BASE64,AA", true},
        {"data:image/png;charset=utf-8;base64,AA", true},
        {"data:image/png;name=a.b+c-d;base64,AA", true},
        {"data:image/png,", true},
        {"data:image/tiff;base64,AA", false},
        {"data:image/pngx;base64,AA", false},
        {"data:image/png;;base64,AA", false},
        {"data:image/png;a b;base64,AA", false},
        {"data:image/png;base64", false},
        {"data:text/html;base64,AA", false},
        {"data:image/svg+xml,<svg onload=alert(1)>", false},
        {"data:image/png;base64,AA BB", false},
        {"data:image/png;base64,AA\u00A0BB", false},
        {"data:image/png;base64,AA\u2028BB", false},
        {"data:image/png;base64,AA\"BB", false},
        {"data:image/png;base64,AA'BB", false},
        {"data:image/png;base64,AA`BB", false},
        {"data:image/png;base64,AA\\BB", false},
        {" data:image/png;base64,AA", false},
        {"https://example.com/cat.png", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    // The source string is added to each failure message so a failing row can be found in the
    // table.
    for (const Case& c : cases) EXPECT_EQ(SAFE_IMG.test(c.src), c.safe) << c.src;
}

// isWebAddress needs http or https followed by "//", with the scheme in any case. isSafeLink also
// takes mailto. Every row the web check accepts is accepted by isSafeLink too.
TEST(LinkChecks, WebAndMailAddressesWithoutBreakouts) {
    struct Case {
        const char* value;
        bool web;
        bool link;
    };
    // Both checks refuse whitespace (including U+00A0), quotes, angle brackets, backtick,
    // backslash, a leading space and the empty string. A "https:" with fewer than two slashes, a
    // scheme-relative "//", and ftp or javascript schemes are also refused.
    const Case cases[] = {
        {"https://example.com/a?b=c#d", true, true},
        {"http://example.com", true, true},
        {"HTTPS://EXAMPLE.COM", true, true},
        {"mailto:author@example.com", false, true},
        {"MAILTO:author@example.com", false, true},
        {"https:example.com", false, false},
        {"https:/example.com", false, false},
        {"//example.com", false, false},
        {"ftp://example.com", false, false},
        {"javascript:alert(1)", false, false},
        {"https://example.com/a b", false, false},
        {"https://example.com/\u00A0", false, false},
        {"https://example.com/\"onclick", false, false},
        {"https://example.com/'x", false, false},
        {"https://example.com/<x>", false, false},
        {"https://example.com/`x`", false, false},
        {"https://example.com/\\x", false, false},
        {"mailto:a b@example.com", false, false},
        {" https://example.com", false, false},
        {"", false, false},
    };
    // Running both checks on the same rows pins how they relate: a mailto address is a safe link
    // but never a web address.
    for (const Case& c : cases) {
        EXPECT_EQ(isWebAddress(c.value), c.web) << c.value;
        EXPECT_EQ(isSafeLink(c.value), c.link) << c.value;
    }
}

// Ordinary declarations pass, including quoted font names, rgb(), calc() and escapes that decode
// to harmless text. url followed by "(" after any whitespace is refused, including a tab or
// U+00A0, as are expression(, @import, image-set, -moz-binding and behavior, in any letter case.
TEST(StyleCheck, KeepsLooksAndRefusesWhatFetchesOrRuns) {
    struct Case {
        const char* style;
        bool safe;
    };
    // The row with 'url' and expression as a quoted string and a font name passes. So a bare word
    // is not refused on its own: it must be in its fetching or running form.
    const Case cases[] = {
        {"color: red; font-style: italic", true},
        {"font-family:\"Times New Roman\",serif;mso-bidi-font-family:Calibri", true},
        {"color: rgb(0, 0, 0); width: calc(100% - 2em)", true},
        {"content:'\\201C'", true},
        {"font-family:\\41 rial", true},
        {"content:'url'; font-family: expression", true},
        {"", true},
        {"background:url(a.png)", false},
        {"background: URL (a.png)", false},
        {"background:url\t(a.png)", false},
        {"background:url\u00A0(a.png)", false},
        {"width:expression(alert(1))", false},
        {"width:EXPRESSION (1)", false},
        {"@import 'x.css'", false},
        {"@IMPORT 'x.css'", false},
        {"background:-webkit-image-set(a.png 1x)", false},
        {"-moz-binding:x", false},
        {"behavior:url(x.htc)", false},
        {"behavior : x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSafeStyle(c.style), c.safe) << c.style;
}

// Escapes and comments must not hide a fetching word: the style is judged as
// the CSS reader sees it.
TEST(StyleCheck, EscapesAndCommentsCannotHideAFetch) {
    struct Case {
        const char* style;
        bool safe;
    };
    // Each refused row spells a fetching word through CSS hex escapes, an escaped plain letter,
    // comments that split it, or a comment opener inside a string. For example "\\75 rl(x)": \75
    // is 'u' and the space ends the escape, so a CSS reader sees "url(x)".
    const Case cases[] = {
        {"background:u\\72l(x)", false},
        {"background:\\75\\72\\6c(x)", false},
        {"background:\\75 rl(x)", false},
        {"background:\\000075rl(x)", false},
        {"background:u\\72\r\nl(x)", false},
        {"background:\\55\\52\\4c(x)", false},
        {"background:ur\\l(x)", false},
        {"background:url\\28 x)", false},
        {"@im\\70 ort 'x'", false},
        {"width:expr\\65ssion(1)", false},
        {"background:image\\-set(x 1x)", false},
        {"background:u/**/rl(x)", false},
        {"background:url/* c */(x)", false},
        {"width:ex/*a*//*b*/pression(1)", false},
        {"@im/**/port 'x'", false},
        // A comment opener inside a string must not swallow what follows.
        {"content:\"/*\"; background:url(x)", false},
        {"a:'*//*';b:ex/*x*/pression(1)", false},
        // Comments spelled with escapes are no comments to CSS, but are looked
        // through anyway.
        {"background:u\\2f**/rl(x)", false},
        {"x:\\2f* url(x) */", false},
        // A backslash left after decoding is refused outright.
        {"background:\\5c 75rl(x)", false},
        {"content:'\\\\'", false},
        {"color:red\\", false},
        {"font-family:a\\\nb", false},
        // Seven hex digits: the escape ends after six, so this is U+0007 "5rl(".
        {"background:\\0000075rl(x)", true},
        {"color:/*x*/red", true},
        {"color:red /* unterminated", true},
    };
    // The last three rows pass: the seven-digit escape yields no "url", and a comment that is
    // closed or left unterminated hides no fetch.
    for (const Case& c : cases) EXPECT_EQ(isSafeStyle(c.style), c.safe) << c.style;
}

}  // namespace
}  // namespace orvelle::render
