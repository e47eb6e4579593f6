/*
 * Derives the page box and text area from the print model, converting inches to points (×72) with
 * 6×9 in trim and 0.75/0.5 in margins as defaults. Also gives the current page, pushes operations
 * onto it, and tests for the text top.
 */
#include "core/print/engine.h"

#include "core/print/hyphen.h"

namespace orvelle::print {
namespace {

double number(const json::Json& record, std::string_view key, double otherwise) {
    if (!record.is_object()) return otherwise;
    auto it = record.find(std::string(key));
    return it != record.end() && it->is_number() ? it->get<double>() : otherwise;
}

}  // namespace

Engine::Engine(const json::Json& printModel, PrintResources& resources) : model(printModel), res(resources) {
    static const json::Json EMPTY = json::Json::object();
    const json::Json& trim = model.contains("trim") ? model["trim"] : EMPTY;
    const json::Json& margins = model.contains("margins") ? model["margins"] : EMPTY;
    W = number(trim, "w", 6) * 72;
    H = number(trim, "h", 9) * 72;
    double bleed = number(model, "bleed", 0);
    // `bleed` is used as points without conversion; a missing or non-positive value gives 9.
    BLEED = bleed > 0 ? bleed : 9;
    top = number(margins, "top", 0.75) * 72;
    // `bottom` is a y position: on a 9 in page, 648 − 54 = 594.
    bottom = H - number(margins, "bottom", 0.75) * 72;
    inside = number(margins, "inside", 0.75) * 72;
    outside = number(margins, "outside", 0.5) * 72;
    colW = W - inside - outside;
    size = number(model, "fontSize", 11);
    // Defaults to 1.3 × size, giving 14.3 for 11 pt.
    lead = number(model, "leading", size * 1.3);
    hyph = res.hyphenator.get();
    wholeParagraphs = model.is_object() && model.value("breaker", std::string()) == "total";
    std::size_t elements = model.contains("elements") && model["elements"].is_array() ? model["elements"].size() : 0;
    startPage.assign(elements, -1);
}

// `at` throws while `page` is still -1, before any newPage.
Page& Engine::cur() { return pages.at(static_cast<std::size_t>(page)); }

void Engine::push(OpBody op, bool deco, bool fn) {
    cur().ops.push_back(DrawOp{std::move(op), deco, fn});
}

bool Engine::atTop() const { return y <= top + 0.5; }

}  // namespace orvelle::print
