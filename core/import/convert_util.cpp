#include "core/import/convert_util.h"

#include "core/base/text.h"
#include "core/render/sanitize.h"

namespace orvelle::import {

std::string NoteList::add(Kind kind, std::string html) {
    int number = kind == Kind::Foot ? ++foot_ : ++end_;
    items_.push_back({kind, number, std::move(html)});
    std::string name = (kind == Kind::Foot ? "footnote-" : "endnote-") + std::to_string(number);
    return "<sup><a href=\"#" + name + "\" id=\"" + (kind == Kind::Foot ? "footnote-ref-" : "endnote-ref-") +
           std::to_string(number) + "\">" + std::to_string(number) + "</a></sup>";
}

std::string NoteList::listHTML() const {
    if (items_.empty()) return "";
    std::string out = "<ol>";
    for (const Item& item : items_) {
        out += "<li id=\"";
        out += item.kind == Kind::Foot ? "footnote-" : "endnote-";
        out += std::to_string(item.number) + "\">" + item.html + "</li>";
    }
    return out + "</ol>";
}

std::string tooMuchText(std::size_t maxText) {
    std::string amount = maxText % (1u << 20) == 0 ? std::to_string(maxText >> 20) + " MB"
                         : maxText % 1024 == 0     ? std::to_string(maxText >> 10) + " KB"
                                                   : std::to_string(maxText) + " bytes";
    return "This manuscript is too large to import: it holds more than " + amount + " of text.";
}

bool holdsTooMuchText(const zip::Reader& zip, std::size_t maxText) {
    std::uint64_t total = 0;
    for (const zip::EntryInfo& e : zip.entries()) {
        std::string name = e.name;
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        bool text = false;
        for (std::string_view ext : {".xml", ".xhtml", ".html", ".htm"})
            if (name.ends_with(ext)) text = true;
        if (text && (total += e.size) > maxText) return true;
    }
    return false;
}

std::string finishHTML(std::string_view html) { return render::safeHTML(html); }

std::string normalizedText(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::string valid = text::toValidUtf8(bytes);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (valid[i] == '\r') {
            out += '\n';
            if (i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
        } else {
            out += valid[i];
        }
    }
    return out;
}

}  // namespace orvelle::import
