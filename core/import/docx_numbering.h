// Word's numbering definitions (word/numbering.xml): whether a list level is
// numbered or bulleted, in which style (1, a, A) and from which number.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace orvelle::import::docx {

struct ListLevel {
    bool ordered = false;
    std::string ltype = "bullet";  // the book's list styles: bullet, 1, a, A
    int start = 1;
};

class Numbering {
public:
    void read(const pugi::xml_node& numberingRoot);
    // A bulleted level for levels nobody defined.
    ListLevel level(std::string_view numId, int level) const;
    bool isOrdered(std::string_view numId, int lvl) const { return level(numId, lvl).ordered; }

private:
    std::map<std::string, std::map<int, ListLevel>, std::less<>> abstractLevels_;  // abstract id → level
    std::map<std::string, std::string, std::less<>> numToAbstract_;
    std::map<std::string, std::map<int, ListLevel>, std::less<>> overrides_;       // num id → level
    std::map<std::string, std::map<int, int>, std::less<>> startOverrides_;        // num id → level → start
};

}  // namespace orvelle::import::docx
