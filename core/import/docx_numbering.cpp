#include "core/import/docx_numbering.h"

#include <cstdlib>

#include "core/import/docx_package.h"

namespace orvelle::import::docx {

namespace {

bool levelOrdered(const pugi::xml_node& lvl) {
    std::string_view fmt = attrByLocal(childByLocal(lvl, "numFmt"), "val").value();
    return !(fmt.empty() || fmt == "bullet" || fmt == "none");
}

}  // namespace

void Numbering::read(const pugi::xml_node& root) {
    for (pugi::xml_node n : root.children()) {
        std::string_view name = localName(n);
        if (name == "abstractNum") {
            auto& levels = abstractLevels_[attrByLocal(n, "abstractNumId").value()];
            for (pugi::xml_node lvl : n.children())
                if (localName(lvl) == "lvl") levels[std::atoi(attrByLocal(lvl, "ilvl").value())] = levelOrdered(lvl);
        } else if (name == "num") {
            std::string id = attrByLocal(n, "numId").value();
            numToAbstract_[id] = attrByLocal(childByLocal(n, "abstractNumId"), "val").value();
            for (pugi::xml_node o : n.children()) {
                if (localName(o) != "lvlOverride") continue;
                pugi::xml_node lvl = childByLocal(o, "lvl");
                if (lvl && childByLocal(lvl, "numFmt"))
                    overrides_[id][std::atoi(attrByLocal(o, "ilvl").value())] = levelOrdered(lvl);
            }
        }
    }
}

bool Numbering::isOrdered(std::string_view numId, int level) const {
    if (auto o = overrides_.find(numId); o != overrides_.end())
        if (auto l = o->second.find(level); l != o->second.end()) return l->second;
    auto a = numToAbstract_.find(numId);
    if (a == numToAbstract_.end()) return false;
    auto levels = abstractLevels_.find(a->second);
    if (levels == abstractLevels_.end()) return false;
    auto l = levels->second.find(level);
    return l != levels->second.end() && l->second;
}

}  // namespace orvelle::import::docx
