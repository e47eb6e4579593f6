// A small book holding every element type and every kind of content block,
// shared by the reader markup tests.
#pragma once
#include <string>

#include "core/base/json.h"

namespace orvelle::render::fixture {

// A data address used as the source of every picture in the book: title logo, head image, figure
// and full-image page.
inline constexpr const char* PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk";

// The default language is "en". The element-markup tests pass each book language in turn, and the
// rest of the content stays the same.
inline json::Json everyElementBook(const std::string& language = "en") {
    using json::Json;
    const std::string img = PIXEL;
    // Several fields test escaping and empty handling. The title holds an ampersand, the subtitle
    // angle brackets, and one contributor's name is a single space. Endnote e2 has empty html,
    // which the notes test expects to render as a no-break space.
    Json book = {
        {"title", "Salt & Roads"},
        {"subtitle", "A <Sea> Story"},
        {"author", "Ada Vell"},
        {"language", language},
        {"contributors",
         Json::array({{{"role", "aut"}, {"name", "Bo Lind"}}, {{"role", "trl"}, {"name", "Cé Marr"}},
                      {{"role", "ill"}, {"name", " "}}})},
        {"seriesName", "The Coast"},
        {"seriesNumber", "2"},
        {"publisher", "Gull Press"},
        {"publisherLink", "https://gull.example/"},
        {"titleLogo", {{"src", img}, {"place", "middle"}, {"size", "small"}}},
        {"headImages", {{"wave", {{"src", img}, {"alt", "A wave"}, {"w", 800}, {"h", 600}}}}},
        {"store", {{"amazonTag", "gull-20"}}},
        {"notes",
         {{"f1", {{"kind", "foot"}, {"html", "<p>A footnote.</p>"}}},
          {"e1", {{"kind", "end"}, {"html", "<p>An endnote</p><p>in two parts.</p>"}}},
          {"e2", {{"kind", "end"}, {"html", ""}}}}},
        {"elements", Json::array()},
    };
    // Order matters: the links tests reach elements by position (13 is c1, 14 is c2, 22 is the
    // endnotes page). Append new elements at the end or update those indices.
    auto add = [&](Json el) { book["elements"].push_back(std::move(el)); };
    add({{"id", "half"}, {"type", "halftitle"}});
    add({{"id", "tp"}, {"type", "title"}});
    add({{"id", "copy"}, {"type", "copyright"}, {"html", "<p>Copyright © 2026 Ada Vell.</p><p>All rights reserved.</p>"}});
    add({{"id", "ded"}, {"type", "dedication"}, {"html", "<p>For M.</p>"}, {"headOwn", {{"place", "top"}, {"text", "plain"}}}});
    add({{"id", "epi"}, {"type", "epigraph"},
         {"html", "<blockquote><p>The sea is everything.</p><p class=\"attribution\">— Verne</p></blockquote>"}});
    // The title is a braced placeholder, as are {book} and {author} below, so the renderer's
    // substitution of them is exercised.
    add({{"id", "toc"}, {"type", "toc"}, {"title", "{contents}"}, {"tocOptions", {{"subtitles", true}, {"subheads", true}}}});
    add({{"id", "blurbs"}, {"type", "blurbs"}, {"title", "Praise for {book}"}, {"html", "<p>“Wonderful.”</p>"}});
    add({{"id", "fore"}, {"type", "foreword"}, {"title", "Foreword"}, {"author", "Kit Noor"},
         {"html", "<p>A word first.</p>"}});
    add({{"id", "intro"}, {"type", "introduction"}, {"title", "Introduction"}, {"html", "<p>Hello.</p>"}});
    add({{"id", "pref"}, {"type", "preface"}, {"title", "Preface"}, {"html", "<p>Why.</p>"}});
    add({{"id", "pro"}, {"type", "prologue"}, {"title", "Prologue"},
         {"html", "<blockquote><p>Call me nobody.</p></blockquote><p>The tide turned.</p>"}});
    // vol1 is referenced by the vol field of the elements that follow, grouping them under this
    // volume.
    add({{"id", "vol1"}, {"type", "volume"}, {"title", "The First Crossing"}, {"author", "Ada Vell"}});
    // headImage names the "wave" key of the book's headImages record, not an image source.
    add({{"id", "p1"}, {"type", "part"}, {"title", "Departure"}, {"subtitle", "Spring"}, {"headImage", "wave"},
         {"vol", "vol1"}});
    // Holds one of each content block. f1 is anchored twice, which the notes test expects to yield
    // one marker and one note. e1 is anchored once, after a store link.
    add({{"id", "c1"}, {"type", "chapter"}, {"title", "The Harbour"}, {"subtitle", "Morning"}, {"author", "Ada Vell"},
         {"vol", "vol1"},
         {"html",
          "<p>&quot;Come,&quot; she said<sup class=\"noteref\" data-note=\"f1\"></sup>, and again"
          "<sup class=\"noteref\" data-note=\"f1\"></sup>.</p>"
          "<p>See <a class=\"internal-link\" data-target=\"c2\">the storm</a> and "
          "<a class=\"store-link\" data-ids='{\"kindle\":{\"id\":\"B0X\"},\"kobo\":{\"id\":\"k/1\"}}'>book one</a>"
          "<sup class=\"noteref\" data-note=\"e1\"></sup>.</p>"
          "<hr/><p>After the break.</p>"
          "<h2 class=\"subhead\">Tides</h2><p>Under a subhead.</p>"
          "<ol><li>One</li><li>Two<ol><li>Two a</li></ol></li></ol>"
          "<ol data-cont=\"1\"><li>Three</li></ol>"
          "<ul data-keep=\"1\"><li>Bullet</li></ul>"
          "<table class=\"qtable\" data-header=\"1\"><tbody><tr><td>Tide</td><td>Time</td></tr>"
          "<tr><td>High</td><td>6 &lt; 7</td></tr></tbody></table>"
          "<pre class=\"code\">let a = 1 &amp;&amp; b;<br>next</pre>"
          "<div class=\"callout\" data-kind=\"tip\"><p class=\"callout-title\">Tip</p><p>Bring a coat.</p></div>"
          "<div class=\"texts\"><p class=\"contact\">Mum:</p><p class=\"them\">Where are you?</p>"
          "<p class=\"status\">Read</p><p class=\"me\">Nearly home</p><p class=\"time\">9:41</p></div>"
          "<div class=\"center right\" data-inset=\"1\"><p>Signed,</p><p>A.</p></div>"
          "<div class=\"note\" data-variant=\"2\"><p data-nal=\"right\">Dear you,</p><p>Come home.</p></div>"
          "<blockquote class=\"verse\"><p>Roll on, deep</p><p>and dark blue ocean</p></blockquote>"
          "<blockquote data-keep=\"1\"><p>Quoted.</p><p class=\"attribution\">-- Someone</p></blockquote>"
          "<figure class=\"image\" data-size=\"2\" data-flow=\"left\" data-kind=\"figure\"><img src=\"" +
              img + "\" alt=\"A map\"><figcaption>The <em>map</em></figcaption></figure>"
              "<hr class=\"page-break\"><p>New page.</p>"
              "<p><br></p><p>After an empty line.</p>"
              "<p data-include=\"print\">Print only.</p>"
              "<p>Scan <a href=\"https://gull.example/map\" data-print=\"qr\">the map</a>.</p>"}});
    // There is no title, so the renderer supplies one; the commands test expects "Chapter 2" and
    // number 2. e2 is its only endnote.
    add({{"id", "c2"}, {"type", "chapter"}, {"vol", "vol1"}, {"headImage", "wave"}, {"headImagePos", "below"},
         {"html", "<p>The storm came<sup class=\"noteref\" data-note=\"e2\"></sup>.</p>"}});
    add({{"id", "unc"}, {"type", "uncategorized"}, {"title", "Interlude"}, {"vol", "vol1"}, {"html", "<p>Between.</p>"}});
    // img1 has an image and img2 has none, so a full-image page is rendered both with and without
    // a picture.
    add({{"id", "img1"}, {"type", "fullimage"}, {"title", "Chart"}, {"image", img}, {"vol", "vol1"}});
    add({{"id", "img2"}, {"type", "fullimage"}, {"title", "Missing"}, {"vol", "vol1"}});
    // A second volume with its own html, unlike vol1.
    add({{"id", "vol2"}, {"type", "volume"}, {"title", "Second"}, {"html", "<p>A volume with its own words.</p>"}});
    // numbered false keeps c3 out of chapter numbering.
    add({{"id", "c3"}, {"type", "chapter"}, {"vol", "vol2"}, {"numbered", false}, {"html", "<p>Unnumbered.</p>"}});
    add({{"id", "epil"}, {"type", "epilogue"}, {"title", "Epilogue"}, {"html", "<p>Years later.</p>"}});
    add({{"id", "after"}, {"type", "afterword"}, {"title", "Afterword"}, {"html", "<p>Thanks for reading.</p>"}});
    // Index 22. The notes tests mark it print-only to see endnotes fall back into their chapter.
    add({{"id", "notes"}, {"type", "endnotes"}, {"title", "Notes"}});
    add({{"id", "bib"}, {"type", "bibliography"}, {"title", "Bibliography"}, {"html", "<p>Verne, J. 1870.</p>"}});
    add({{"id", "ack"}, {"type", "acknowledgments"}, {"title", "Acknowledgments"}, {"html", "<p>My editor.</p>"}});
    add({{"id", "glo"}, {"type", "glossary"}, {"title", "Glossary"}, {"html", "<p><strong>Ebb</strong>: falling tide.</p>"}});
    // Three social services, each value written in a different form, for the about page.
    add({{"id", "about"}, {"type", "about"}, {"title", "About the Author"}, {"html", "<p>Ada Vell writes books.</p>"},
         {"socials",
          Json::array({{{"service", "instagram"}, {"value", "@ada"}},
                       {{"service", "amazon"}, {"value", "ada-vell"}},
                       {{"service", "mastodon"}, {"value", "@ada@sea.social"}}})}});
    // excludeCurrent is set and the html lists the book's own title, so the rule that drops the
    // current book is exercised.
    add({{"id", "also"}, {"type", "alsoby"}, {"title", "Also by {author}"}, {"excludeCurrent", true},
         {"html", "<p>Salt &amp; Roads</p><p>Tide Lines</p>"}});
    add({{"id", "news"}, {"type", "newsletter"}, {"title", "Join My Newsletter"},
         {"html", "<p>Sign up at <a href=\"https://gull.example/news\">gull.example</a>.</p>"}});
    return book;
}

}  // namespace orvelle::render::fixture
