// Word's numbering definitions (word/numbering.xml): whether a list level is
// numbered or bulleted.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace orvelle::import::docx {

class Numbering {
public:
    void read(const pugi::xml_node& numberingRoot);
    // True for numbered levels, false for bullets and for levels nobody defined.
    bool isOrdered(std::string_view numId, int level) const;

private:
    std::map<std::string, std::map<int, bool>, std::less<>> abstractLevels_;  // abstract id → level → ordered
    std::map<std::string, std::string, std::less<>> numToAbstract_;
    std::map<std::string, std::map<int, bool>, std::less<>> overrides_;       // num id → level → ordered
};

}  // namespace orvelle::import::docx
