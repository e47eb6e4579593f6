// Every word of a fixture comes into the book once, no word glued to its
// neighbour or split in two. The words the file holds are read by a route
// of their own: the text nodes of the Word or OpenDocument XML, without the
// converter, so a word the converter loses, glues or splits shows as a
// difference between the two multisets.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "core/base/html.h"
#include "core/base/zip.h"
#include "core/import/manuscript.h"
#include "core/model/util.h"
#include "tests/import/imported_fixture.h"

namespace orvelle::import {
namespace {

using json::Json;
using Words = std::map<std::string, int>;

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(ORVELLE_SOURCE_DIR) + "/tests/import/fixtures/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Words as runs of letters and digits (bytes above ASCII count as letters,
// so accented words stay whole); apostrophes inside a word belong to it.
void addWords(Words& into, const std::string& text) {
    std::string word;
    auto end = [&] {
        while (!word.empty() && word.back() == '\'') word.pop_back();
        if (!word.empty()) ++into[word];
        word.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool letter = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // The curly apostrophe (U+2019) inside a word, as converters curl it.
        if (text.compare(i, 3, "\u2019") == 0 && !word.empty()) {
            word += '\'';
            i += 2;
        } else if (c == '\'' && !word.empty()) {
            word += '\'';
        } else if (letter || (c >= 0x80 && text.compare(i, 3, "\u2019") != 0 && c != 0xC2)) {
            word += static_cast<char>(c);
        } else {
            end();
        }
    }
    end();
}

// The words of the XML text under `node`: the text of the elements named in
// `textNames`, nothing under the elements named in `skipped`; paragraphs,
// tabs and breaks part words.
void xmlWords(const pugi::xml_node& node, Words& into, const std::vector<std::string>& textNames,
              const std::vector<std::string>& skipped, std::string& run) {
    auto local = [](const pugi::xml_node& n) {
        std::string_view name = n.name();
        auto colon = name.find(':');
        return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
    };
    for (pugi::xml_node c : node.children()) {
        if (c.type() == pugi::node_pcdata) {
            if (std::find(textNames.begin(), textNames.end(), local(node)) != textNames.end()) run += c.value();
            continue;
        }
        const std::string name = local(c);
        if (std::find(skipped.begin(), skipped.end(), name) != skipped.end()) continue;
        if (name == "s") run += ' ';
        const bool parts = name == "p" || name == "h" || name == "tab" || name == "br" || name == "cr" ||
                           name == "table-cell" || name == "tc" || name == "line-break";
        if (parts) run += ' ';
        xmlWords(c, into, textNames, skipped, run);
        if (parts) run += ' ';
    }
}

Words fileWords(const std::string& name, const std::string& bytes) {
    auto zip = zip::Reader::open(bytes);
    EXPECT_TRUE(zip.ok()) << name;
    Words words;
    if (!zip.ok()) return words;
    std::string run;
    auto part = [&](const std::string& path, const std::vector<std::string>& textNames,
                    const std::vector<std::string>& skipped) {
        auto xml = zip->read(path);
        if (!xml) return;
        pugi::xml_document doc;
        if (!doc.load_buffer(xml->data(), xml->size(), pugi::parse_default | pugi::parse_ws_pcdata)) return;
        xmlWords(doc, words, textNames, skipped, run);
        run += ' ';
    };
    if (name.ends_with(".docx")) {
        // Deleted text is a tracked change, field codes are instructions,
        // the notes' separators are lines: none is the author's words.
        const std::vector<std::string> skipped = {"del", "instrText", "delText", "moveFrom"};
        part("word/document.xml", {"t"}, skipped);
        part("word/footnotes.xml", {"t"}, skipped);
        part("word/endnotes.xml", {"t"}, skipped);
    } else {
        // An annotation is a comment, the tracked-changes region holds
        // deleted text.
        part("content.xml", {"p", "h", "span", "a", "s", "note-citation", "note-body", "list-item"},
             {"annotation", "tracked-changes", "note-citation", "sequence-decls"});
    }
    addWords(words, run);
    return words;
}

// The book's words: its title, subtitle and author, each imported element's
// heading as the file had it and its text (without deleted text kept as
// tracked changes), and the notes.
Words bookWords(const Json& book, const std::string& fileName) {
    Words words;
    // A title made of the file's name is no word of the file.
    if (model::str(book, "title") != titleFromFileName(fileName)) addWords(words, model::str(book, "title"));
    for (const char* key : {"subtitle", "author"}) addWords(words, model::str(book, key));
    auto textOf = [](const std::string& html) {
        auto root = html::parseFragment(html);
        for (html::Node* del : root->querySelectorAll("del.tc")) del->detach();
        std::string out;
        root->forEach([&](html::Node& n) {
            if (n.isText()) out += n.text;
            else if (n.is("p") || n.is("br") || n.is("li") || n.is("td") || n.is("th")) out += ' ';
            return true;
        });
        return out + " ";
    };
    const Json own = testing::manuscriptOnly(book);
    for (const Json& el : own["elements"]) {
        const std::string heading = model::str(el, "importHeading");
        addWords(words, heading.empty() ? model::str(el, "title") : heading);
        for (const char* key : {"subtitle", "author"}) addWords(words, model::str(el, key));
        addWords(words, textOf(model::str(el, "html")));
    }
    if (book.contains("notes"))
        for (const auto& [id, note] : book["notes"].items()) addWords(words, textOf(model::str(note, "html")));
    return words;
}

std::string difference(const Words& want, const Words& got) {
    std::string out;
    for (const auto& [w, n] : want)
        if (auto it = got.find(w); it == got.end() || it->second != n)
            out += " " + w + " (" + std::to_string(n) + " in the file, " +
                   std::to_string(it == got.end() ? 0 : it->second) + " in the book)";
    for (const auto& [w, n] : got)
        if (!want.count(w)) out += " " + w + " (only in the book, " + std::to_string(n) + ")";
    return out;
}

TEST(WordMultiset, EveryFixtureComesInWithItsOwnWords) {
    for (const char* name : {"chapters.docx", "chapters.odt", "manuscript.docx", "manuscript.odt", "lo-manuscript.docx",
                             "lo-manuscript.odt"}) {
        const std::string bytes = fixture(name);
        ImportOptions options;
        options.nowMs = 1;
        auto books = importFile(name, bytes, nullptr, options);
        ASSERT_TRUE(books.ok() && !books->empty()) << name;
        const Words want = fileWords(name, bytes);
        const Words got = bookWords((*books)[0].book, name);
        EXPECT_EQ(got, want) << name << ":" << difference(want, got);
    }
}

}  // namespace
}  // namespace orvelle::import
