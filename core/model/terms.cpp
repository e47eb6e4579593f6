/*
 * Looks up the words the program puts into a book, from the shipped terms table, read once through
 * function-local static references. term tries the book's own non-empty override first, then
 * bookWord for the book's language. bookWord in turn falls back to the English entry and finally
 * to an empty string.
 */
#include "core/model/terms.h"

#include "core/base/data.h"

namespace orvelle::model {

static const json::Json& termDefaults() {
    static const json::Json& table = data::table("terms.json").at("terms");
    return table;
}

const json::Json& bookLanguages() {
    static const json::Json& langs = data::table("terms.json").at("languages");
    return langs;
}

std::string bookWord(std::string_view language, std::string_view key) {
    const json::Json& all = termDefaults();
    auto lang = all.find(language);
    if (lang != all.end()) {
        auto word = lang->find(key);
        if (word != lang->end()) return word->get<std::string>();
    }
    // A language missing from the table, or one that lacks the key, ends up here. A key that
    // English also lacks gives "".
    auto word = all.at("en").find(key);
    return word == all.at("en").end() ? std::string() : word->get<std::string>();
}

std::string term(const json::Json& book, std::string_view key) {
    if (auto terms = book.find("terms"); terms != book.end() && terms->is_object()) {
        auto own = terms->find(key);
        // An empty or non-string override counts as absent, so clearing a term brings back the
        // default.
        if (own != terms->end() && own->is_string() && !own->get_ref<const std::string&>().empty())
            return own->get<std::string>();
    }
    std::string language = "en";
    if (auto lang = book.find("language"); lang != book.end() && lang->is_string()) language = lang->get<std::string>();
    return bookWord(language, key);
}

}  // namespace orvelle::model
