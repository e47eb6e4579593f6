// New books: the blank book, a book for an author profile, and the sample.
#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/model/book.h"
#include "core/model/terms.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/styles.h"

namespace orvelle::model {

namespace {

// The sample book is recognised by this author together with SAMPLE_TITLE in isSampleBook.
// blankBook drops this name so that a new book never inherits it.
const char* const SAMPLE_AUTHOR = "Sample Author";
const char* const SAMPLE_TITLE = "The Lighthouse Recipe";

std::string copyrightHTML(std::string_view author, std::string_view rights) {
    return "<p>Copyright © " + std::to_string(currentYear()) + " " + html::escapeText(author) + "</p><p>" +
           html::escapeText(rights) + "</p>";
}

// Wraps newElement, so the element keeps its fresh id and type but takes the given title and html
// in place of the type's defaults.
Json element(std::string_view type, std::string title, std::string html) {
    Json el = newElement(type);
    el["title"] = std::move(title);
    el["html"] = std::move(html);
    return el;
}

}  // namespace

// Gives the book an id only when it has none or an empty one, made of "b" followed by uid(), and
// writes it back into the book. An existing id is returned unchanged, so repeated calls agree.
std::string ensureBookId(Json& book) {
    std::string id = str(book, "id");
    if (id.empty()) {
        id = "b" + uid();
        book["id"] = id;
    }
    return id;
}

// openBook lends only its author and defaultWorkspace only its workspace pair. Either may be null.
// Every other field gets a fixed default.
Json blankBook(const Json* openBook, const Json* defaultWorkspace) {
    Json book = Json::object();
    // The two workspace keys are copied only together, so a workspace object missing either one
    // leaves the new book with neither.
    if (defaultWorkspace && defaultWorkspace->is_object() && defaultWorkspace->contains("workspace") &&
        defaultWorkspace->contains("wsOff")) {
        book["workspace"] = (*defaultWorkspace)["workspace"];
        book["wsOff"] = (*defaultWorkspace)["wsOff"];
    }
    book["title"] = "Untitled";
    book["subtitle"] = "";
    std::string author = openBook ? str(*openBook, "author") : "";
    if (author == SAMPLE_AUTHOR) author.clear();
    book["author"] = author;
    book["publisher"] = "";
    book["publisherLink"] = "";
    book["isbn"] = "";
    book["language"] = "en";
    book["contributors"] = Json::array();
    // A new book takes the first of the built-in designs.
    book["styleId"] = render::STYLES()[0]["id"];
    book["opts"] = Json::object();
    // Quotes curl from the first key, as in a book opened from the library
    // (the defaults a loaded book gets turn them on when absent).
    book["smartQuotes"] = true;

    Json els = Json::array();
    els.push_back(newElement("title"));
    // The rights line is English here whatever the language: a new book starts in English.
    els.push_back(element("copyright", "", copyrightHTML(author, bookWord("en", "rights"))));
    els.push_back(newElement("toc"));
    Json chapter = newElement("chapter");
    chapter["title"] = "";
    els.push_back(std::move(chapter));
    book["elements"] = std::move(els);
    return book;
}

// Starts from blankBook with no open book, so the author comes only from the profile. The
// profile's id is stored as profileId, which profileOf in elements.cpp checks before it tries
// matching names.
Json newBookFor(const Json& profile, std::string_view language, const Json* defaultWorkspace) {
    Json book = blankBook(nullptr, defaultWorkspace);
    std::string name = str(profile, "name");
    book["author"] = name;
    book["profileId"] = str(profile, "id");
    std::string lang(language);
    // When no language is asked for, a profile that lists exactly one language string supplies it.
    // Zero or several languages, or a non-string entry, keep the "en" that blankBook set.
    if (lang.empty())
        if (auto langs = profile.find("languages"); langs != profile.end() && langs->is_array() && langs->size() == 1 &&
                                                   (*langs)[0].is_string())
            lang = (*langs)[0].get<std::string>();
    if (!lang.empty()) book["language"] = lang;
    for (Json& el : book["elements"])
        if (str(el, "type") == "copyright")
            el["html"] = copyrightHTML(name, bookWord(str(book, "language", "en"), "rights"));
    return book;
}

// Both author and title must match. A renamed sample, or another book by the same author, is not
// taken for the sample.
bool isSampleBook(const Json& book) {
    return str(book, "author") == SAMPLE_AUTHOR && str(book, "title") == SAMPLE_TITLE;
}

// Builds the demonstration book entirely from literals. Unlike blankBook, it takes no workspace
// and sets no smartQuotes key.
Json sampleBook() {
    Json book = Json::object();
    book["title"] = SAMPLE_TITLE;
    book["subtitle"] = "";
    book["author"] = SAMPLE_AUTHOR;
    book["language"] = "en";
    book["seriesName"] = "Harbour Bakes";
    book["seriesNumber"] = "1";
    // The style is named directly rather than taken from the first entry of render::STYLES() as
    // blankBook does.
    book["styleId"] = "harbor";
    book["contributors"] = Json::array();
    book["publisher"] = "";
    book["publisherLink"] = "";
    book["isbn"] = "";
    book["opts"] = Json::object();

    Json els = Json::array();
    // Nothing here calls placeFor, so the elements keep exactly the order in which they are
    // pushed.
    els.push_back(newElement("halftitle"));
    els.push_back(newElement("title"));
    els.push_back(element("copyright", "",
                          "<p>Copyright © 2026 Sample Author</p>"
                          "<p>All rights reserved.</p>"
                          "<p>This is a work of fiction. Names, characters, places and incidents are the "
                          "product of the author’s imagination, and any resemblance to actual persons, living "
                          "or dead, is entirely coincidental.</p>"));
    els.push_back(element("dedication", "", "<p>For everyone who ever burned the first batch.</p>"));
    els.push_back(element("epigraph", "",
                          "<blockquote><p>Bread is the warmest way of saying you were expected.</p>"
                          "<p class=\"attribution\">Old harbour saying</p></blockquote>"));
    Json toc = newElement("toc");
    toc["title"] = "{contents}";
    els.push_back(std::move(toc));
    els.push_back(element("prologue", "Prologue",
                          "<p>The lamp at the top of the tower had been dark for eleven years when Nell Carrow "
                          "carried a sack of flour up the cliff path and decided to stay.</p>"
                          "<p>Nobody in Saltmouth believed her. Nobody, that is, until the smell of cardamom "
                          "drifted down to the quay one grey October morning.</p>"));
    // A part gets no html of its own. The chapters after it belong to it only by position, which
    // is how partOf in elements.cpp finds them.
    els.push_back(element("part", "The Crossing", ""));
    els.push_back(element("chapter", "The Keeper’s Kitchen",
                          "<p>The kitchen had a stove older than the lighthouse itself, and it sulked like an "
                          "old dog whenever the wind came from the north.</p>"
                          "<p>Nell coaxed it with dry driftwood and patience, and by noon the first loaves "
                          "were rising under a tea towel.</p>"
                          "<p><br></p>"
                          "<p>Her phone buzzed twice on the windowsill.</p>"
                          "<div class=\"texts\">"
                          "<p class=\"contact\">Mara</p>"
                          "<p class=\"them\">Are you really living in the lighthouse?</p>"
                          "<p class=\"me\">Really. Come up at four. Bring butter.</p>"
                          "<p class=\"them\">How much butter?</p>"
                          "<p class=\"me\">All of it.</p>"
                          "</div>"
                          "<p>She smiled, floured the table, and began to knead.</p>"));
    els.push_back(element("chapter", "Never Before Dawn",
                          "<p>Under a loose floorboard Nell found a tin box, and in the box a card written in "
                          "a careful, slanting hand.</p>"
                          "<div class=\"note\">"
                          "<p>Never before dawn, never after the tide turns.</p>"
                          "<p>Salt the dough, not the heart.</p>"
                          "<p>— A. K., keeper</p>"
                          "</div>"
                          "<p>She read it three times before she understood it was a recipe.</p>"
                          "<hr>"
                          "<p>At half past four the next morning the oven was hot, the tide was low, and the "
                          "whole tower smelled of warm rye.</p>"));
    els.push_back(element("part", "The Market", ""));
    els.push_back(element("chapter", "The Harbour Market",
                          "<p>On Saturdays the harbour filled with stalls, and the fishermen sang while they "
                          "sold.</p>"
                          "<blockquote class=\"verse\">"
                          "<p>Bring me bread and bring me bright,<br>bring the lamp back to the night;<br>"
                          "what the sea takes, let it keep,<br>leave us loaves and dreamless sleep.</p>"
                          "<p class=\"attribution\">Saltmouth fishing song</p>"
                          "</blockquote>"
                          "<p>Nell sold out before ten.</p>"));
    els.push_back(element("epilogue", "Epilogue",
                          "<p>The lamp still does not turn. But every morning, long before dawn, there is a "
                          "light in the lighthouse kitchen, and the whole of Saltmouth knows what it means.</p>"));
    els.push_back(element("acknowledgments", "Acknowledgments",
                          "<p>Thank you to every baker who shared a secret, and to every reader who asked for "
                          "one more chapter.</p>"));
    Json about = element("about", "About the Author",
                         "<p>Sample Author writes cosy stories about food, the sea and second chances, and "
                         "bakes far too much bread.</p>");
    // The sample's about page fills in three social links with values. newElement's about page
    // lists its services with empty values instead.
    about["socials"] = Json::array({Json{{"service", "instagram"}, {"value", "samplebakes"}},
                                    Json{{"service", "facebook"}, {"value", "sampleauthorbooks"}},
                                    Json{{"service", "bookbub"}, {"value", "sample-author"}}});
    els.push_back(std::move(about));
    // excludeCurrent is set just as newElement sets it on a linked also-by page. Each store link
    // carries an empty data-ids object, the same markup newElement writes for its placeholder
    // titles.
    Json alsoby = element("alsoby", "Also by {author}",
                          "<p>Winter at the Harbour</p>"
                          "<p><a class=\"store-link\" data-ids=\"{}\">A Crumb of Kindness</a></p>"
                          "<p><a class=\"store-link\" data-ids=\"{}\">Salt and Sugar</a></p>");
    alsoby["excludeCurrent"] = true;
    els.push_back(std::move(alsoby));
    book["elements"] = std::move(els);
    return book;
}

}  // namespace orvelle::model
