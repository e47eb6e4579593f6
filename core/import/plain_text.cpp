// Plain text to HTML. Manuscripts saved as text come in two shapes: one line
// per paragraph, or paragraphs separated by blank lines and often hard-wrapped
// by the editor that wrote them. The shape is told from the share of blank
// lines; hard wrapping from the line lengths, so that a short last line of a
// wrapped paragraph still ends it.
#include <algorithm>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/import/convert_util.h"
#include "core/render/blocks.h"

namespace orvelle::import {

namespace {

// Break text, or three or more of the same rule characters.
bool isBreakLine(const std::string& trimmed) {
    if (isBreakText(trimmed)) return true;
    if (trimmed.size() < 3) return false;
    std::string_view marks = "-_=*~#";
    for (char c : trimmed)
        if (marks.find(c) == std::string_view::npos) return false;
    return true;
}

std::string paragraph(const std::string& text) { return "<p>" + render::escapeHTML(text) + "</p>"; }

}  // namespace

std::string textToHTML(std::string_view bytes) {
    std::string text = normalizedText(bytes);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::size_t> lengths;
    std::size_t blank = 0;
    for (const std::string& line : lines) {
        std::string t = text::trim(line);
        if (t.empty())
            ++blank;
        else
            lengths.push_back(text::utf16Length(t));
    }
    std::string out;
    bool separated = lengths.size() > 3 && static_cast<double>(blank) >= 0.6 * static_cast<double>(lengths.size());
    if (!separated) {
        for (const std::string& line : lines) {
            std::string t = text::trim(line);
            if (t.empty())
                out += "<p></p>";
            else if (isBreakLine(t))
                out += "<hr>";
            else
                out += paragraph(t);
        }
        // The final line end of a file is not an empty paragraph.
        while (out.size() >= 7 && out.compare(out.size() - 7, 7, "<p></p>") == 0) out.resize(out.size() - 7);
        return promoteChapterLines(out);
    }
    std::vector<std::size_t> sorted = lengths;
    std::sort(sorted.begin(), sorted.end());
    std::size_t wrap = sorted[std::min(sorted.size() - 1, sorted.size() * 9 / 10)];
    auto hardWrapped = [&](std::size_t length) {
        return wrap >= 50 && static_cast<double>(length) >= 0.7 * static_cast<double>(wrap);
    };
    std::string open;
    auto flush = [&] {
        if (!open.empty()) out += paragraph(open);
        open.clear();
    };
    std::size_t blankRun = 0;
    for (const std::string& line : lines) {
        std::string t = text::trim(line);
        if (t.empty()) {
            flush();
            if (++blankRun == 2) out += "<p></p>";
            continue;
        }
        blankRun = 0;
        if (isBreakLine(t)) {
            flush();
            out += "<hr>";
            continue;
        }
        open += open.empty() ? t : " " + t;
        if (!hardWrapped(text::utf16Length(t))) flush();
    }
    flush();
    return promoteChapterLines(out);
}

Result<ConvertResult> convertText(std::string_view bytes, const ConvertOptions&) {
    ConvertResult result;
    result.html = finishHTML(textToHTML(bytes));
    return result;
}

}  // namespace orvelle::import
