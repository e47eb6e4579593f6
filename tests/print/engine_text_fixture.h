// An engine over the library fonts for the text and line tests: a small
// model naming the families by role, the fallback family loaded, and the
// English hyphenator. Skips when the fetched fonts are not there.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/print/engine.h"
#include "core/print/hyphen.h"
#include "core/print/shaping_faces.h"
#include "core/render/fonts.h"
#include "tests/print/hyphen_dir.h"

namespace orvelle::print::testing {

// Points the assets at this build's, else the main build's, when neither
// ORVELLE_ASSETS nor the program's own folder has the print fonts.
inline bool haveLibraryFonts() {
    auto has = [](const std::string& dir) {
        return std::filesystem::exists(dir + "/print/fonts/eb-garamond-regular.ttf");
    };
    if (auto dir = render::assetsDir(); dir && has(*dir)) return true;
    for (std::string dir : {std::string(ORVELLE_BIN_DIR) + "/../assets", std::string(ORVELLE_SOURCE_DIR) + "/build/assets"}) {
        if (has(dir)) {
            setenv("ORVELLE_ASSETS", dir.c_str(), 1);
            return true;
        }
    }
    return false;
}

class EngineText : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveLibraryFonts()) GTEST_SKIP() << "the library's print fonts are not fetched (scripts/assets)";
        faces = std::make_unique<FaceSet>(libraryFontSource());
        for (const char* family : {"eb-garamond", "libre-baskerville", "manrope", "ibm-plex-mono", "lora", "cinzel"})
            ASSERT_TRUE(faces->loadFamily(family)) << family;
        res.faces = faces.get();
        if (useFetchedPatterns()) {
            auto h = loadHyphenator("en");
            if (h.ok()) res.hyphenator = *h;
        }
        model = json::Json::parse(R"({
            "lang": "en", "hyphenate": true, "hyphenateCaps": true,
            "trim": {"w": 5, "h": 8}, "fontSize": 11, "leading": 14.3,
            "fonts": {"body": "eb-garamond", "head": "cinzel", "drop": "lora", "num": "",
                      "sans": "manrope", "mono": "ibm-plex-mono", "note": "lora", "note2": "", "note3": ""}
        })");
    }

    // A fresh engine over the current model and resources.
    Engine& engine() {
        eng = std::make_unique<Engine>(model, res);
        return *eng;
    }
    bool haveHyphenator() const { return res.hyphenator != nullptr; }

    // Words of some inline HTML in the body role at 11 pt, by the current
    // engine (made when there is none).
    std::vector<Word> wordsOf(std::string_view html, std::string_view role = "body", double size = 11) {
        return (eng ? *eng : engine()).words(runsFromHTML(html), role, size);
    }

    std::unique_ptr<FaceSet> faces;
    PrintResources res;
    json::Json model;
    std::unique_ptr<Engine> eng;
};

// The text of a word, its segments run together.
inline std::string textOf(const Word& word) {
    std::string s;
    for (const Segment& seg : word.segs) s += seg.t;
    return s;
}

// The words of a line joined as they print ("" between joined words).
inline std::string textOf(const Line& line) {
    std::string s;
    for (std::size_t i = 0; i < line.words.size(); ++i) {
        if (i > 0 && line.words[i].spaceBefore) s += ' ';
        s += textOf(line.words[i]);
    }
    return s;
}

}  // namespace orvelle::print::testing
