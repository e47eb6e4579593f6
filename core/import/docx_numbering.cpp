/*
 * Reads the numbering part into list definitions, then answers, for a list id and a level, whether
 * the list is ordered, its marker type and its start. read fills the maps: abstract definitions by
 * id and level, num ids to their abstract id, and per-num level overrides and start overrides.
 * level resolves a num's level from an override if one exists, otherwise from the abstract
 * definition. It then lays a start override over either.
 */
#include "core/import/docx_numbering.h"

#include <cstdlib>

#include "core/import/docx_package.h"

namespace orvelle::import::docx {

namespace {

// Roman numerals and the other counting systems are numbered lists in
// figures: the book's lists count in figures or letters only.
ListLevel levelOf(const pugi::xml_node& lvl) {
    ListLevel level;
    std::string_view fmt = attrByLocal(childByLocal(lvl, "numFmt"), "val").value();
    // Empty, bullet and none stay unordered; every other format is ordered and, apart from the two
    // letter cases, counts in figures.
    if (!(fmt.empty() || fmt == "bullet" || fmt == "none")) {
        level.ordered = true;
        level.ltype = fmt == "lowerLetter" ? "a" : fmt == "upperLetter" ? "A" : "1";
    }
    // Without a start element the level keeps ListLevel's default start.
    if (pugi::xml_node start = childByLocal(lvl, "start")) level.start = std::atoi(attrByLocal(start, "val").value());
    return level;
}

}  // namespace

void Numbering::read(const pugi::xml_node& root) {
    for (pugi::xml_node n : root.children()) {
        std::string_view name = localName(n);
        if (name == "abstractNum") {
            auto& levels = abstractLevels_[attrByLocal(n, "abstractNumId").value()];
            // A missing or non-numeric ilvl reads as 0 through atoi; a repeated ilvl replaces the
            // earlier level.
            for (pugi::xml_node lvl : n.children())
                if (localName(lvl) == "lvl") levels[std::atoi(attrByLocal(lvl, "ilvl").value())] = levelOf(lvl);
        } else if (name == "num") {
            std::string id = attrByLocal(n, "numId").value();
            numToAbstract_[id] = attrByLocal(childByLocal(n, "abstractNumId"), "val").value();
            for (pugi::xml_node o : n.children()) {
                if (localName(o) != "lvlOverride") continue;
                const int ilvl = std::atoi(attrByLocal(o, "ilvl").value());
                pugi::xml_node lvl = childByLocal(o, "lvl");
                // An override level replaces the definition only when it states a format;
                // otherwise only its start override, if any, is recorded.
                if (lvl && childByLocal(lvl, "numFmt")) overrides_[id][ilvl] = levelOf(lvl);
                // "Restart numbering" in Word makes a new list over the same
                // definition with a start of its own.
                if (pugi::xml_node start = childByLocal(o, "startOverride"))
                    startOverrides_[id][ilvl] = std::atoi(attrByLocal(start, "val").value());
            }
        }
    }
}

ListLevel Numbering::level(std::string_view numId, int lvl) const {
    ListLevel out;
    bool found = false;
    if (auto o = overrides_.find(numId); o != overrides_.end())
        if (auto l = o->second.find(lvl); l != o->second.end()) {
            out = l->second;
            found = true;
        }
    if (!found)
        if (auto a = numToAbstract_.find(numId); a != numToAbstract_.end())
            if (auto levels = abstractLevels_.find(a->second); levels != abstractLevels_.end())
                if (auto l = levels->second.find(lvl); l != levels->second.end()) out = l->second;
    // The start override applies even when the level came from neither map, and then changes only
    // the start of a default level.
    if (auto s = startOverrides_.find(numId); s != startOverrides_.end())
        if (auto l = s->second.find(lvl); l != s->second.end()) out.start = l->second;
    return out;
}

}  // namespace orvelle::import::docx
