// An engine on a 6 × 9 in page set in DejaVu Serif (the "serif" family of the
// test fonts), with lines made by hand so that page placement can be checked
// without the line breaker.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/print/engine.h"
#include "core/print/shaping_faces.h"
#include "tests/print/pdf_fixture.h"

namespace orvelle::print::testing {

// 11 pt on 14 pt; the text area runs from 54 to 594 (a line box may end
// at 597.08), the column is 324 wide.
inline json::Json pageModel() {
    return json::Json::parse(R"({
        "trim": {"w": 6, "h": 9},
        "margins": {"top": 0.75, "bottom": 0.75, "inside": 0.75, "outside": 0.5},
        "fontSize": 11, "leading": 14,
        "fonts": {"body": "serif", "head": "serif", "drop": "serif", "num": "serif"},
        "style": {"align": "justify"},
        "elements": [{"id": "a", "type": "chapter"}, {"id": "b", "type": "chapter"}],
        "notes": {}
    })");
}

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTestFonts()) GTEST_SKIP() << "DejaVu and OpenDyslexic fonts are not installed";
        ASSERT_TRUE(faces.loadFamily("serif"));
        resources.faces = &faces;
        serif = faces.face("serif", false, false);
        ASSERT_NE(serif, nullptr);
        start();
    }

    // A fresh engine on the current model.
    void start() { engine = std::make_unique<Engine>(model, resources); }

    Segment seg(const std::string& text, double size = 11) const {
        Segment s;
        s.t = text;
        s.f = serif;
        s.size = size;
        s.w = serif->font->measure(text, size);
        return s;
    }

    // One line holding the words of a text, separated by single spaces.
    Line line(const std::string& text, double size = 11) const {
        Line result;
        std::istringstream in(text);
        std::string token;
        bool firstWord = true;
        while (in >> token) {
            Word word;
            word.segs.push_back(seg(token, size));
            word.width = word.segs.back().w;
            word.spaceBefore = !firstWord;
            result.natural += word.width;
            firstWord = false;
            result.words.push_back(std::move(word));
        }
        result.sw = serif->font->measure(" ", size);
        result.natural += result.sw * static_cast<double>(result.words.empty() ? 0 : result.words.size() - 1);
        result.avail = engine ? engine->colW : 324;
        result.align = "left";
        return result;
    }

    std::vector<Line> lines(int count, const std::string& prefix = "line") const {
        std::vector<Line> out;
        for (int i = 0; i < count; ++i) out.push_back(line(prefix + " " + std::to_string(i + 1)));
        if (!out.empty()) out.back().last = true;
        return out;
    }

    // Puts y where exactly `room` body lines still fit on the current page.
    void leaveRoom(int room) {
        if (engine->page < 0) engine->newPage(0);
        // On the page's grid, as body text sits: `room` lines above the last.
        const int full = static_cast<int>(std::floor((engine->limit() - engine->top + 0.5) / engine->lead));
        engine->y = engine->top + (full - room) * engine->lead;
    }

    json::Json model = pageModel();
    FaceSet faces{testFontSource()};
    PrintResources resources;
    const Face* serif = nullptr;
    std::unique_ptr<Engine> engine;
};

}  // namespace orvelle::print::testing
