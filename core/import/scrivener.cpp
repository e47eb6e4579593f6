/*
 * Turns a Scrivener project package into input for the manuscript importer. scrivConv finds the
 * first .scrivx file, parses its XML and has a Project walk the Draft folder into one HTML string,
 * with one metadata object per h1 heading in the same order. Project keeps the walk's state:
 * status and label tables filled first, a running byte count held to maxText, a document counter
 * that keeps note ids unique, and the collected warnings. None of this state is ever reset, so
 * each Project serves a single read. importScrivener hands the finished record to
 * importManuscript.
 */
#include "core/import/scrivener.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <sstream>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/import/convert_util.h"
#include "core/render/blocks.h"

namespace orvelle::import {

namespace {

const char* const NO_PROJECT = "That doesn\u2019t look like a Scrivener project: there\u2019s no .scrivx file in it.";
const char* const NO_DRAFT = "No Draft (Manuscript) folder was found in that Scrivener project.";
const char* const EMPTY_DRAFT = "The Draft folder in that project is empty.";
// Binder folders are read this deep; no project nests further, and a crafted one
// must not make the walk unbounded. Items below that depth are left out.
constexpr std::size_t MAX_DEPTH = 64;

std::string lower(std::string_view s) { return text::toLower(s); }
bool has(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Matches a __MACOSX folder at the root or at any depth, so copies stored there are never taken as
// the project file.
bool isMacJunk(const std::string& path) {
    return path.rfind("__MACOSX/", 0) == 0 || path.find("/__MACOSX/") != std::string::npos;
}

// The writing status a status name stands for.
std::string statusOf(const std::string& name) {
    // The checks run in order and the first match wins. "Final Draft" becomes "final draft" and
    // returns "final", not "draft". An unmatched name gives an empty status.
    std::string n = lower(name);
    if (has(n, "final") || has(n, "done") || has(n, "complete")) return "final";
    if (has(n, "revis") || has(n, "second")) return "revised";
    if (has(n, "draft")) return "draft";
    if (has(n, "to do") || has(n, "todo") || has(n, "idea") || has(n, "outline")) return "todo";
    return "";
}

// Our label colour nearest to a colour of three numbers from 0 to 1.
std::string labelOf(const std::string& color) {
    struct Swatch {
        const char* key;
        int r, g, b;
    };
    static const std::array<Swatch, 7> LABELS = {{{"red", 0xd0, 0x54, 0x3f},
                                                   {"orange", 0xe0, 0x8a, 0x2e},
                                                   {"yellow", 0xd4, 0xb3, 0x3a},
                                                   {"green", 0x4f, 0x9a, 0x5b},
                                                   {"blue", 0x3f, 0x78, 0xc4},
                                                   {"purple", 0x8a, 0x5c, 0xc2},
                                                   {"gray", 0x8b, 0x8f, 0x94}}};
    // Reads three numbers separated by whitespace. If any of them fails to parse, the colour gets
    // no label.
    std::istringstream in(color);
    double c[3];
    for (double& x : c)
        if (!(in >> x)) return "";
    std::string best;
    double bestD = 0;
    // Picks the swatch nearest by squared distance after scaling to 0–255, and the strict < keeps
    // the earlier swatch on a tie. For "1 0 0", red scores 47²+84²+63² = 13234 and orange scores
    // 31²+138²+46² = 22121, so red wins.
    for (const Swatch& s : LABELS) {
        double dr = c[0] * 255 - s.r, dg = c[1] * 255 - s.g, db = c[2] * 255 - s.b;
        double d = dr * dr + dg * dg + db * db;
        if (best.empty() || d < bestD) {
            best = s.key;
            bestD = d;
        }
    }
    return best;
}

// A binder value used to name a file: never a path of its own.
bool safeName(const std::string& v) {
    // Rejecting separators, "..", and NUL keeps each joined path under Files/Data or Files/Docs.
    return !v.empty() && v.find('/') == std::string::npos && v.find('\\') == std::string::npos &&
           v.find("..") == std::string::npos && v.find('\0') == std::string::npos;
}

std::string childText(const pugi::xml_node& node, const char* name) {
    return text::trim(node.child(name).child_value());
}

// Walks one project's binder into HTML and metadata. It reads package files through files_,
// relative to dir_, the folder that holds the .scrivx.
class Project {
public:
    Project(const PackageFiles& files, std::string dir, const ConvertOptions& options)
        : files_(files), dir_(std::move(dir)), options_(options) {}

    Status read(const pugi::xml_document& doc, ScrivenerRecord& out) {
        pugi::xml_node root = doc.document_element();
        // Maps status IDs found anywhere in the XML to their names; if an ID repeats, the later
        // one wins.
        for (pugi::xpath_node s : root.select_nodes("//Status[@ID]"))
            statuses_[s.node().attribute("ID").value()] = text::trim(s.node().child_value());
        for (pugi::xpath_node l : root.select_nodes("//Label[@ID]")) {
            pugi::xml_node n = l.node();
            // Labels named "none" get no entry, so items that point at them end up with an empty
            // label.
            if (lower(text::trim(n.child_value())) == "none") continue;
            labels_[n.attribute("ID").value()] = labelOf(n.attribute("Color").value());
        }
        pugi::xml_node draft;
        // Only direct children of Binder are searched, and the first DraftFolder is used.
        for (pugi::xpath_node b : root.select_nodes("//Binder/BinderItem"))
            if (std::string(b.node().attribute("Type").value()) == "DraftFolder") {
                draft = b.node();
                break;
            }
        if (!draft) return fail(NO_DRAFT);

        std::string html;
        for (pugi::xml_node item : included(draft)) {
            // A top-level folder counts as a part only if one of its included children is itself a
            // folder. A folder of plain documents becomes a chapter.
            bool part = isFolder(item);
            if (part) {
                part = false;
                for (pugi::xml_node child : included(item))
                    if (isFolder(child)) part = true;
            }
            if (part) {
                html += "<h1 data-type=\"part\">" + render::escapeHTML(titleOf(item)) + "</h1>";
                out.conv.meta.push_back(metaOf(item, false));
                // Text after a part heading becomes an untitled chapter of its
                // own in manuscript import; it gets no fields, so the fields of
                // the chapters that follow stay theirs.
                if (std::string own = textOf(item); !own.empty()) {
                    html += own;
                    out.conv.meta.push_back(Json::object());
                }
                // A part heading separates what follows from the chapter before it, so the first
                // chapter inside a part is not marked.
                lastEmpty_ = false;
                for (pugi::xml_node child : included(item)) html += chapter(child, out);
            } else {
                html += chapter(item, out);
            }
            // Checked after each top-level item. Inner walks also stop as soon as tooMuch_ is set.
            if (tooMuch_) return fail(tooMuchText(options_.maxText));
        }
        // Empty metadata means no included top-level item, for example when every draft item has
        // IncludeInCompile set to "no".
        if (out.conv.meta.empty()) return fail(EMPTY_DRAFT);
        out.conv.html = finishHTML(html);
        out.conv.warnings = warnings_;

        pugi::xml_node props = root.child("ProjectProperties");
        // Falls back to a ProjectProperties element at any depth.
        if (!props) props = root.select_node("//ProjectProperties").node();
        out.conv.title = childText(props, "ProjectTitle");
        out.conv.author = childText(props, "FullName");
        if (out.conv.author.empty()) out.conv.author = childText(props, "AbbreviatedName");
        return ok();
    }

private:
    const PackageFiles& files_;
    std::string dir_;
    const ConvertOptions& options_;
    // Status names and label colour keys, each keyed by the ID string used in an item's MetaData.
    std::map<std::string, std::string> statuses_, labels_;
    // Counts converted documents from 1 upward. Each document's note ids get its number.
    int documents_ = 0;
    std::vector<std::string> warnings_;  // what the documents' converter read past, each once
    // Running total of RTF and synopsis bytes read. Once tooMuch_ is set it stays set.
    std::size_t textBytes_ = 0;
    bool tooMuch_ = false;
    // True when the previous chapter had no text.
    bool lastEmpty_ = false;

    static bool isFolder(const pugi::xml_node& item) {
        std::string type = item.attribute("Type").value();
        return type == "Folder" || type == "DraftFolder";
    }
    static std::string titleOf(const pugi::xml_node& item) {
        std::string t = childText(item, "Title");
        return t.empty() ? "Untitled" : t;
    }
    static bool excluded(const pugi::xml_node& item) {
        // An item whose IncludeInCompile is "no", in any case, is dropped along with its whole
        // subtree.
        return lower(childText(item.child("MetaData"), "IncludeInCompile")) == "no";
    }
    // The child items that go into the book.
    static std::vector<pugi::xml_node> included(const pugi::xml_node& item) {
        std::vector<pugi::xml_node> out;
        for (pugi::xml_node child : item.child("Children").children("BinderItem"))
            if (!excluded(child)) out.push_back(child);
        return out;
    }

    std::optional<std::string> file(const std::string& rel) {
        // The reader only reads paths the package lists.
        return files_.read(dir_ + rel);
    }

    // The document's own text: its RTF converted, headings kept from
    // starting chapters and note names made its own.
    std::string textOf(const pugi::xml_node& item) {
        std::string uuid = item.attribute("UUID").value(), id = item.attribute("ID").value();
        std::optional<std::string> rtf;
        // Tries the UUID's content.rtf first, then the ID-named file under Files/Docs.
        if (safeName(uuid)) rtf = file("Files/Data/" + uuid + "/content.rtf");
        if (!rtf && safeName(id)) rtf = file("Files/Docs/" + id + ".rtf");
        // An empty file returns "" before any bytes are charged.
        if (!rtf || rtf->empty() || !charge(rtf->size())) return "";
        auto converted = convertRtf(*rtf, options_);
        if (!converted) return "";
        for (std::string& w : converted->warnings)
            if (std::find(warnings_.begin(), warnings_.end(), w) == warnings_.end()) warnings_.push_back(std::move(w));
        // The counter moves only after a conversion succeeds, so numbers have no gaps.
        int number = ++documents_;
        auto root = html::parseFragment(converted->html);
        // Demoted so that headings inside a document never start chapters of their own.
        for (html::Node* h : root->querySelectorAll("h1")) h->name = "h2";
        std::string tag = "d" + std::to_string(number) + "-";
        // For document 3, id "footnote-1" becomes "footnote-d3-1" and href "#footnote-ref-1"
        // becomes "#footnote-ref-d3-1". The -ref- prefixes are listed before the plain ones, so
        // "footnote-ref-1" is never matched as "footnote-".
        auto rename = [&](std::string value, bool hash) {
            std::string lead = hash ? "#" : "";
            for (const char* prefix : {"footnote-ref-", "endnote-ref-", "footnote-", "endnote-"}) {
                std::string p = lead + prefix;
                if (value.rfind(p, 0) == 0) return p + tag + value.substr(p.size());
            }
            return value;
        };
        for (html::Node* n : root->querySelectorAll("[id]")) n->setAttr("id", rename(n->attrOr("id"), false));
        for (html::Node* n : root->querySelectorAll("a[href]")) n->setAttr("href", rename(n->attrOr("href"), true));
        std::string html = html::innerHTML(*root);
        // A document holding only whitespace and no image returns "", so it adds no scene break.
        return text::trim(root->textContent()).empty() && !root->querySelector("img") ? "" : html;
    }

    // Counts text read against the limit, synopses as well as documents
    // (any number of binder items may name one file); false once past it.
    bool charge(std::size_t bytes) {
        // With maxText 100, reads of 60 then 50 bytes reach 110 and fail. After that the
        // short-circuit stops any further counting.
        if (tooMuch_ || (textBytes_ += bytes) > options_.maxText) tooMuch_ = true;
        return !tooMuch_;
    }

    std::string synopsisOf(const pugi::xml_node& item) {
        std::string uuid = item.attribute("UUID").value(), id = item.attribute("ID").value();
        std::optional<std::string> s;
        if (safeName(uuid)) s = file("Files/Data/" + uuid + "/synopsis.txt");
        if (!s && safeName(id)) s = file("Files/Docs/" + id + "_synopsis.txt");
        if (!s || !charge(s->size())) return "";
        // Invalid UTF-8 is repaired before trimming.
        return text::trim(text::toValidUtf8(*s));
    }

    Json metaOf(const pugi::xml_node& item, bool chapter) {
        Json meta = Json::object();
        std::string synopsis = synopsisOf(item);
        // Only chapters build a synopsis from their descendants; a part keeps its own, even when
        // it is empty.
        if (synopsis.empty() && chapter) {
            // A chapter of scenes tells its story through theirs.
            std::string lines;
            std::vector<std::pair<pugi::xml_node, std::size_t>> stack;
            auto kids = included(item);
            // Children are pushed in reverse so that popping visits them in binder order, depth
            // first.
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, 1});
            while (!stack.empty() && !tooMuch_) {
                auto [node, depth] = stack.back();
                stack.pop_back();
                std::string t = childText(node, "Title"), s = synopsisOf(node);
                // Writes "Title: synopsis" when both are present, otherwise whichever one exists;
                // an item with neither adds no line.
                std::string line = !t.empty() && !s.empty() ? t + ": " + s : !s.empty() ? s : t;
                if (!line.empty()) lines += (lines.empty() ? "" : "\n") + line;
                if (depth < MAX_DEPTH) {
                    auto more = included(node);
                    for (auto it = more.rbegin(); it != more.rend(); ++it) stack.push_back({*it, depth + 1});
                }
            }
            synopsis = lines;
        }
        meta["synopsis"] = synopsis;
        pugi::xml_node md = item.child("MetaData");
        auto status = statuses_.find(childText(md, "StatusID"));
        // An unknown status ID, or one whose name matches no group, gives an empty status.
        meta["status"] = status == statuses_.end() ? "" : statusOf(status->second);
        auto label = labels_.find(childText(md, "LabelID"));
        meta["label"] = label == labels_.end() ? "" : label->second;
        return meta;
    }

    // A chapter: its title, its own text and every text below it, depth
    // first, between scene breaks.
    std::string chapter(const pugi::xml_node& item, ScrivenerRecord& out) {
        // Pushed before the walk so that this entry lines up with the chapter's h1, ahead of any
        // entries pushed later.
        out.conv.meta.push_back(metaOf(item, true));
        std::vector<std::string> texts;
        // The chapter item itself sits at depth 0, so its own text comes first, then its
        // descendants in binder order.
        std::vector<std::pair<pugi::xml_node, std::size_t>> stack{{item, 0}};
        while (!stack.empty() && !tooMuch_) {
            auto [node, depth] = stack.back();
            stack.pop_back();
            std::string t = textOf(node);
            if (!t.empty()) texts.push_back(std::move(t));
            if (depth < MAX_DEPTH) {
                auto kids = included(node);
                for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, depth + 1});
            }
        }
        // A title-only heading right after an empty chapter would become
        // that chapter's title; marked, it stays a chapter of its own.
        std::string title = titleOf(item);
        bool mark = lastEmpty_ && classifyHeading(title).type == "chapter";
        std::string html = (mark ? "<h1 data-type=\"chapter\">" : "<h1>") + render::escapeHTML(title) + "</h1>";
        // Set only after mark is computed, so it describes this chapter for the next call.
        lastEmpty_ = texts.empty();
        // <hr> goes between texts only. A chapter with one text gets no break.
        for (std::size_t i = 0; i < texts.size(); ++i) html += (i ? "<hr>" : "") + texts[i];
        return html;
    }
};

std::string projectTitleFromName(std::string name) {
    for (const char* ext : {".scrivx", ".scriv", ".zip"}) {
        std::string e(ext);
        // Each extension is stripped case-insensitively, in the order listed, and only when the
        // name is longer than it. "My_Book-draft.scriv" becomes "My Book draft" before
        // collapseSpace runs.
        if (name.size() > e.size() && lower(name.substr(name.size() - e.size())) == e)
            name = name.substr(0, name.size() - e.size());
    }
    for (char& c : name)
        if (c == '_' || c == '-') c = ' ';
    return collapseSpace(name);
}

}  // namespace

Result<ScrivenerRecord> scrivConv(const PackageFiles& files, std::string_view packageName,
                                  const ConvertOptions& options) {
    std::string project;
    // The first .scrivx in listed order wins, matched case-insensitively.
    for (const std::string& p : files.paths)
        if (!isMacJunk(p) && lower(p).ends_with(".scrivx")) {
            project = p;
            break;
        }
    if (project.empty()) return fail(NO_PROJECT);
    std::size_t slash = project.rfind('/');
    // dir keeps its trailing slash so relative paths can be appended directly, and it is "" when
    // the .scrivx sits at the root.
    std::string dir = slash == std::string::npos ? "" : project.substr(0, slash + 1);
    std::string folder;
    if (!dir.empty()) {
        std::string d = dir.substr(0, dir.size() - 1);
        // Takes the last part of dir: "a/Novel.scriv/" gives "Novel.scriv".
        folder = d.substr(d.rfind('/') == std::string::npos ? 0 : d.rfind('/') + 1);
    } else {
        std::string p(packageName);
        // At the root, uses the last part of packageName with either separator. If that is empty,
        // it uses the .scrivx file name.
        folder = p.substr(p.find_last_of("/\\") == std::string::npos ? 0 : p.find_last_of("/\\") + 1);
        if (folder.empty()) folder = project;
    }

    // The binder is text like the documents, and held to the same limit
    // before it is read.
    if (auto size = files.size(project); size && *size > options.maxText) return fail(tooMuchText(options.maxText));
    auto xml = files.read(project);
    if (!xml) return fail(NO_PROJECT);
    if (xml->size() > options.maxText) return fail(tooMuchText(options.maxText));
    pugi::xml_document doc;
    // An XML parse failure is reported as no Draft folder.
    if (!doc.load_buffer(xml->data(), xml->size(), pugi::parse_default)) return fail(NO_DRAFT);
    ScrivenerRecord out;
    Project reader(files, dir, options);
    if (auto read = reader.read(doc, out); !read) return fail(read.error());
    // The project's own title wins, and the folder name is used only when it is missing.
    if (out.conv.title.empty()) out.conv.title = projectTitleFromName(folder);
    out.fileName = folder;
    return out;
}

Result<ImportedBook> importScrivener(const PackageFiles& files, std::string_view packageName,
                                     const ImportOptions& options) {
    auto record = scrivConv(files, packageName, options.convert);
    if (!record) return fail(record.error());
    return importManuscript(std::move(record->conv), record->fileName, "scriv", options);
}

Result<ImportedBook> importScrivener(std::string zipBytes, std::string_view packageName, const ImportOptions& options) {
    auto files = packageFromZip(std::move(zipBytes));
    // A zip that cannot be opened is reported as having no project.
    if (!files) return fail(NO_PROJECT);
    return importScrivener(*files, packageName, options);
}

}  // namespace orvelle::import
