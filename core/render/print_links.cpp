/*
 * Applies the paper rules for marked links to one paragraph record. addPrintLinks parses the
 * paragraph's inline HTML and, for each data-print link with a web address, either inserts its
 * short address as text after the link or appends a QR image block from qrImageBlock to the
 * caller's `after` list. Only an inserted address changes the paragraph's text, so only then is
 * the tree written back through writeInline into printHtml; html itself is never modified.
 */
#include "core/render/print_links.h"

#include <vector>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/render/block_fields.h"
#include "core/render/blocks.h"
#include "core/render/qr.h"

namespace orvelle::render {

namespace {

// Writes inline vocabulary back exactly as the inline writer does, so the
// parts of a paragraph that print leaves alone come out byte for byte.
void writeInline(std::string& out, const html::Node& node) {
    // Only text, br and element nodes are written; any other node kind is dropped.
    for (const auto& child : node.children) {
        if (child->isText()) {
            appendEscaped(out, child->text);
        } else if (child->is("br")) {
            out += "<br/>";
        } else if (child->isElement()) {
            out += '<';
            out += child->name;
            for (const html::Attribute& a : child->attrs) {
                out += ' ';
                out += a.name;
                out += "=\"";
                appendEscaped(out, a.value);
                out += '"';
            }
            out += '>';
            writeInline(out, *child);
            out += "</";
            out += child->name;
            out += '>';
        }
    }
}

}  // namespace

bool startsWithWebScheme(std::string_view address) {
    return fields::startsWithNoCase(address, "http:") || fields::startsWithNoCase(address, "https:");
}

std::string shortAddress(std::string_view address) {
    std::size_t colon = address.find(':');
    if (colon != std::string_view::npos) {
        address.remove_prefix(colon + 1);
        if (address.substr(0, 2) == "//") address.remove_prefix(2);
    }
    if (fields::startsWithNoCase(address, "www.")) address.remove_prefix(4);
    if (!address.empty() && address.back() == '/') address.remove_suffix(1);
    return std::string(address);
}

json::Json qrImageBlock(std::string_view address, std::string_view linkText) {
    // The reference points into qrDataAddress's cache, which lasts for the life of the process.
    const std::string& src = qrDataAddress(address);
    // An empty picture means the address is too long for a QR code.
    if (src.empty()) return nullptr;
    std::string shortForm = shortAddress(address);
    std::string label = text::trim(linkText);
    json::Json block = json::Json::object();
    block["type"] = "image";
    block["src"] = src;
    block["alt"] = "QR code: " + shortForm;
    block["kind"] = "qr";
    block["size"] = 1;
    block["flow"] = "";
    block["page"] = false;
    block["caption"] = label == shortForm ? json::Json(nullptr) : json::Json(escapeHTML(label));
    block["qr"] = std::string(address);
    block["keep"] = false;
    block["nextCont"] = false;
    block["include"] = "print";
    return block;
}

void addPrintLinks(json::Json& paragraph, json::Json& after) {
    const auto& html = paragraph["html"].get_ref<const std::string&>();
    // This cheap text search skips the parse for paragraphs that have no marked link.
    if (html.find("data-print=") == std::string::npos) return;

    std::unique_ptr<html::Node> root = html::parseFragment(html);
    bool changed = false;
    for (html::Node* link : root->querySelectorAll("a[data-print]")) {
        std::string address = link->attrOr("href");
        if (!startsWithWebScheme(address)) continue;
        std::string print = link->attrOr("data-print");
        std::string linkText = link->textContent();
        if (print == "address") {
            std::string shortForm = shortAddress(address);
            if (linkText.find(shortForm) != std::string::npos) continue;
            link->parent->insertBefore(html::Node::textNode(" (" + shortForm + ")"), link->nextSibling());
            changed = true;
        } else if (print == "qr") {
            json::Json block = qrImageBlock(address, linkText);
            // QR blocks leave the paragraph's text alone, so `changed` stays false for them.
            if (!block.is_null()) after.push_back(std::move(block));
        }
    }
    // When no address was added, no printHtml key is written.
    if (!changed) return;
    std::string printHtml;
    printHtml.reserve(html.size() + 32);
    writeInline(printHtml, *root);
    paragraph["printHtml"] = std::move(printHtml);
}

}  // namespace orvelle::render
