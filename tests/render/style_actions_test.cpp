// Changing a book's style: modifications, choosing, resetting, and the saved
// styles shared by every book on the computer.
#include <gtest/gtest.h>

#include <string>

#include "core/render/styles.h"

namespace orvelle::render {
namespace {

using json::Json;

// A fixed millisecond timestamp, so the savedAt text that saveStyle writes can be checked exactly.
constexpr std::int64_t NOW = 1760000000000;

// A minimal book holding a title, a styleId (default "harbor") and an empty elements array. The
// saved-name suggestion below reads the title.
Json book(std::string_view styleId = "harbor") {
    return {{"title", "The Glass Orchard"}, {"styleId", std::string(styleId)}, {"elements", Json::array()}};
}

// setMod writes a key into styleMods under the book's current styleId. Setting a key to null, ""
// or an empty object removes it instead of storing an empty value.
TEST(StyleMods, SetModAddsAndRemovesKeysOfTheCurrentStyle) {
    Json b = book();
    setMod(b, Json::array(), "ornament", "moon");
    setMod(b, Json::array(), "quote", "rule");
    EXPECT_EQ(b["styleMods"]["harbor"], Json({{"ornament", "moon"}, {"quote", "rule"}}));
    for (const Json& empty : {Json(), Json(""), Json::object()}) {
        // Re-adding quote before each removal makes every empty kind prove its own removal, not
        // just the first.
        setMod(b, Json::array(), "quote", "rule");
        setMod(b, Json::array(), "quote", empty);
        EXPECT_FALSE(b["styleMods"]["harbor"].contains("quote")) << empty.dump();
    }
    // Leaving the custom ornament drops the author's picture with it.
    setMod(b, Json::array(), "ornament", "custom");
    setMod(b, Json::array(), "ornamentImg", "data:image/png;base64,AA");
    // Moving the ornament from "custom" to "sun" must drop ornamentImg in the same call.
    setMod(b, Json::array(), "ornament", "sun");
    EXPECT_FALSE(b["styleMods"]["harbor"].contains("ornamentImg"));
    // At this point ornament is the record's last key, so removing it must remove the whole harbor
    // record rather than leave an empty object.
    setMod(b, Json::array(), "ornament", nullptr);
    EXPECT_FALSE(b["styleMods"].contains("harbor"));
    // Undo entries are named "style:" followed by the key.
    EXPECT_EQ(modUndoName("ornament"), "style:ornament");
}

// setCustom stores values under styleMods[style]["custom"] and returns true when it accepts a key.
// It returns false for keys outside the builder's set, such as "body" or "opener".
TEST(StyleMods, SetCustomKeepsToTheBuilderKeysAndRemovesAnEmptyRecord) {
    Json b = book();
    ASSERT_TRUE(setCustom(b, Json::array(), "numFrame", "circle"));
    ASSERT_TRUE(setCustom(b, Json::array(), "headOrnament", false));  // "none" is stored as false
    EXPECT_EQ(b["styleMods"]["harbor"]["custom"], Json({{"numFrame", "circle"}, {"headOrnament", false}}));
    // currentStyle lifts builder values into the resolved style, so "numFrame" reads back at the
    // top level.
    EXPECT_EQ(currentStyle(b, Json::array())["numFrame"], "circle");
    EXPECT_FALSE(setCustom(b, Json::array(), "body", "x"));
    EXPECT_FALSE(setCustom(b, Json::array(), "opener", "none"));
    ASSERT_TRUE(setCustom(b, Json::array(), "numFrame", nullptr));
    ASSERT_TRUE(setCustom(b, Json::array(), "headOrnament", nullptr));
    // After both custom keys are cleared, neither an empty custom object nor an empty harbor
    // record is left. The check also holds if styleMods is gone entirely.
    EXPECT_FALSE(b.contains("styleMods") && b["styleMods"].contains("harbor"));
}

// selectStyle changes styleId and returns an optional result with a message. The message names the
// style being left and one changed key. The mods stay under the old style's id.
TEST(StyleSelect, SwitchingKeepsEachStylesChangesAndSaysSo) {
    Json b = book();
    b["opts"] = {{"opener", "dropcap"}, {"align", "left"}};
    setMod(b, Json::array(), "ornament", "moon");
    auto moved = selectStyle(b, Json::array(), "noir");
    ASSERT_TRUE(moved);
    EXPECT_EQ(b["styleId"], "noir");
    EXPECT_EQ(moved->message,
              "Your changes to Harbor (such as its ornament) are kept with Harbor: choose it again to get them back, "
              "or make the same changes here in Configure.");
    // The opener option is dropped on the switch to a built-in style, while unrelated options such
    // as align remain.
    EXPECT_FALSE(b["opts"].contains("opener"));  // a built-in style brings its own opening
    EXPECT_EQ(b["opts"]["align"], "left");
    ASSERT_TRUE(selectStyle(b, Json::array(), "harbor"));
    EXPECT_EQ(currentStyle(b, Json::array())["ornament"], "moon");
    // Unchanged styles move silently; unknown ids are refused and change nothing.
    EXPECT_EQ(selectStyle(b, Json::array(), "noir")->message, "Your changes to Harbor (such as its ornament) are kept with "
                                                               "Harbor: choose it again to get them back, or make the same "
                                                               "changes here in Configure.");
    EXPECT_EQ(selectStyle(b, Json::array(), "ivy")->message, "");
    Json before = b;
    // An unknown id returns an empty result, and the whole book compares equal to its earlier
    // copy.
    EXPECT_FALSE(selectStyle(b, Json::array(), "gone"));
    EXPECT_EQ(b, before);
}

// resetQuestion uses the style's display name. resetStyle removes ledger's record, so the ornament
// returns to ledger's own "asterism".
TEST(StyleSelect, ResetRemovesTheModificationRecord) {
    Json b = book("ledger");
    setMod(b, Json::array(), "ornament", "moon");
    EXPECT_EQ(resetQuestion(b, Json::array()), "Reset Ledger to its original settings?");
    resetStyle(b, Json::array());
    EXPECT_EQ(currentStyle(b, Json::array())["ornament"], "asterism");
}

// A book with a modified Noir, saved as a style of its own.
struct Saved {
    Json b = book("noir");
    // The list of saved styles, starting empty and replaced by the list that saveStyle returns.
    Json list = Json::array();
    // Read from styleId after saving, since saving switches the book to the new saved style.
    std::string id;
    Saved() {
        setMod(b, Json::array(), "ornament", "skull");
        b["fonts"] = {{"body", "lora"}};
        // "other" is included to show that only some options are saved: the test below expects
        // just align and hyphenate.
        b["opts"] = {{"align", "left"}, {"hyphenate", false}, {"other", 1}};
        // The name is padded with spaces. The stored name and the message show it trimmed to "Dark
        // Noir".
        auto saved = saveStyle(b, list, "  Dark Noir ", NOW);
        EXPECT_TRUE(saved);
        // On failure the constructor records the failure and returns early, leaving list and id
        // empty so the tests' own checks fail.
        if (!saved) return;
        list = *saved->saved;
        id = b["styleId"];
        EXPECT_EQ(saved->message, "Saved “Dark Noir”. It’s in Saved Styles in every book.");
    }
};

// The new record holds the trimmed name, the base id, the mods, fonts, the kept options and
// savedAt from NOW. The book's savedStyle copy equals the list entry.
TEST(StyleSaved, SavingSelectsACopyWithModsFontsOptionsAndTime) {
    Saved s;
    ASSERT_EQ(s.list.size(), 1u);
    const Json& sv = s.list[0];
    // The id is 14 characters: "saved-" followed by 8 more.
    EXPECT_EQ(s.id.size(), 14u);
    EXPECT_EQ(s.id.substr(0, 6), "saved-");
    EXPECT_EQ(sv["name"], "Dark Noir");
    EXPECT_EQ(sv["base"], "noir");
    EXPECT_EQ(sv["mods"], Json({{"ornament", "skull"}}));
    EXPECT_EQ(sv["fonts"], Json({{"body", "lora"}}));
    EXPECT_EQ(sv["opts"], Json({{"align", "left"}, {"hyphenate", false}}));
    EXPECT_EQ(sv["savedAt"], "2025-10-09T08:53:20.000Z");
    EXPECT_EQ(s.b["savedStyle"], sv);
    EXPECT_EQ(currentStyle(s.b, s.list)["name"], "Dark Noir");

    Json b = book();
    // The suggested name is the style's display name with the book title in parentheses, or "my
    // book" when there is no title.
    EXPECT_EQ(suggestedSavedName(b, Json::array()), "Harbor (The Glass Orchard)");
    b.erase("title");
    EXPECT_EQ(suggestedSavedName(b, Json::array()), "Harbor (my book)");
    // A name that is only spaces is refused.
    EXPECT_FALSE(saveStyle(b, Json::array(), "   ", NOW));
}

// On a book using a saved style, setMod returns a change carrying the new list. The key goes into
// the list record and into the book's copy, not into styleMods for the base "noir".
TEST(StyleSaved, ModsOfASavedStyleGoIntoTheSavedRecordAndTheBooksCopy) {
    Saved s;
    auto change = setMod(s.b, s.list, "quote", "rule");
    ASSERT_TRUE(change.saved);
    EXPECT_EQ((*change.saved)[0]["mods"]["quote"], "rule");
    EXPECT_EQ(s.b["savedStyle"]["mods"]["quote"], "rule");
    EXPECT_FALSE(s.b["styleMods"].contains("noir") && s.b["styleMods"]["noir"].contains("quote"));
}

// After removal the list is empty, the book is back on its base "noir" and its copy is gone. The
// resolved style is the same apart from its name, so the saved look still reaches the book.
TEST(StyleSaved, RemovingTheSavedStyleABookUsesKeepsItsLook) {
    Saved s;
    Json before = currentStyle(s.b, s.list);
    auto removed = removeSavedStyle(s.b, s.list, s.id);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed->saved, Json::array());
    EXPECT_EQ(s.b["styleId"], "noir");
    EXPECT_FALSE(s.b.contains("savedStyle"));
    Json after = currentStyle(s.b, *removed->saved);
    before.erase("name");
    after.erase("name");
    EXPECT_EQ(after, before);
}

// A rename updates both the list record and the book's copy. An empty name or an id missing from
// the list is refused.
TEST(StyleSaved, OtherActionsOnASavedStyle) {
    Saved s;
    auto renamed = renameSavedStyle(s.b, s.list, s.id, "Noir Two");
    ASSERT_TRUE(renamed);
    EXPECT_EQ((*renamed->saved)[0]["name"], "Noir Two");
    EXPECT_EQ(s.b["savedStyle"]["name"], "Noir Two");
    EXPECT_FALSE(renameSavedStyle(s.b, s.list, s.id, ""));
    EXPECT_FALSE(renameSavedStyle(s.b, s.list, "saved-missing", "x"));

    // A copy the list lacks can be added back.
    EXPECT_FALSE(addRecoveredStyle(s.b, s.list));
    auto added = addRecoveredStyle(s.b, Json::array());
    ASSERT_TRUE(added);
    EXPECT_EQ((*added->saved)[0]["id"], s.id);

    // applyToOriginalStyle switches the book to the base and writes the saved mods into
    // styleMods["noir"], keeping the saved fonts.
    Json apply = s.b;
    ASSERT_TRUE(applyToOriginalStyle(apply, s.list));
    EXPECT_EQ(apply["styleId"], "noir");
    EXPECT_EQ(apply["styleMods"]["noir"]["ornament"], "skull");
    EXPECT_EQ(apply["fonts"]["body"], "lora");

    Json original = s.b;
    ASSERT_TRUE(selectOriginalStyle(original, s.list));
    EXPECT_EQ(original["styleId"], "noir");
}

// beginEditingSavedStyle returns the base's own mods and switches to "noir" while still showing
// the saved look (skull). Finishing returns to the saved id and restores "anchor" under noir
// either way. keep decides whether "crown" is saved or discarded; discarding returns no list.
TEST(StyleSaved, EditingPutsTheBasesOwnChangesBackEitherWay) {
    for (bool keep : {true, false}) {
        Saved s;
        // The base style has changes of its own in this book.
        s.b["styleMods"]["noir"] = {{"ornament", "anchor"}};
        auto own = beginEditingSavedStyle(s.b, s.list, s.id);
        ASSERT_TRUE(own);
        EXPECT_EQ(*own, Json({{"ornament", "anchor"}}));
        EXPECT_EQ(s.b["styleId"], "noir");
        EXPECT_EQ(currentStyle(s.b, s.list)["ornament"], "skull");
        setMod(s.b, s.list, "ornament", "crown");
        auto done = finishEditingSavedStyle(s.b, s.list, s.id, *own, keep, NOW);
        ASSERT_TRUE(done);
        EXPECT_EQ(s.b["styleId"], s.id);
        EXPECT_EQ(s.b["styleMods"]["noir"], Json({{"ornament", "anchor"}}));
        if (keep) {
            EXPECT_EQ(done->message, "Saved your changes to Dark Noir.");
            ASSERT_TRUE(done->saved);
            EXPECT_EQ((*done->saved)[0]["mods"]["ornament"], "crown");
            EXPECT_EQ(currentStyle(s.b, *done->saved)["ornament"], "crown");
        } else {
            EXPECT_EQ(done->message, "Dark Noir is as it was.");
            EXPECT_FALSE(done->saved);
            EXPECT_EQ(currentStyle(s.b, s.list)["ornament"], "skull");
        }
    }
}

// Only the four books on the saved id are users; "other" on plain noir is left out. A copy whose
// mods lag the list is outdated but does not differ. A book with its own fonts differs, and its
// ownChanges reads "its own fonts".
TEST(StyleSaved, UsersOfASavedStyleAreJudgedByFontsAndOpening) {
    Saved s;
    const Json sv = s.list[0];
    Json same = s.b;
    same["id"] = "same";
    Json outdated = s.b;
    outdated["id"] = "old";
    outdated["savedStyle"]["mods"] = Json::object();
    Json ownFonts = s.b;
    ownFonts["id"] = "fonts";
    ownFonts["fonts"] = {{"body", "cardo"}};
    Json changedSaved = sv;  // the saved style itself moved on
    changedSaved["opts"]["align"] = "justify";
    Json followed = s.b;
    followed["id"] = "followed";
    Json other = book("noir");
    other["id"] = "other";
    Json books = Json::array({same, outdated, ownFonts, followed, other});

    auto users = savedStyleUsers(books, sv);
    ASSERT_EQ(users.size(), 4u);
    EXPECT_FALSE(users[0].differs);
    EXPECT_FALSE(users[0].outdated);
    EXPECT_FALSE(users[1].differs);
    EXPECT_TRUE(users[1].outdated);
    EXPECT_TRUE(users[2].differs);
    EXPECT_EQ(users[2].ownChanges, "its own fonts");

    // Against a changed saved style, "followed" differs from it, but ownChanges stays empty
    // because the book still matches its own copy.
    auto moved = savedStyleUsers(books, changedSaved);
    EXPECT_TRUE(moved[3].differs);
    EXPECT_EQ(moved[3].ownChanges, "");  // it still matches its own copy

    // updateBookToSavedStyle switches the book to the saved id, stores the saved record as its
    // copy, and takes the record's fonts and options.
    Json updated = other;
    updateBookToSavedStyle(updated, changedSaved);
    EXPECT_EQ(updated["styleId"], s.id);
    EXPECT_EQ(updated["savedStyle"], changedSaved);
    EXPECT_EQ(updated["fonts"], Json({{"body", "lora"}}));
    EXPECT_EQ(updated["opts"]["align"], "justify");
    EXPECT_EQ(savedStyleVersionReason("Dark Noir"), "Before the style “Dark Noir” was updated");
}

// A true flag on a ListedBook adds " (this book)" after its title, as the expected texts show.
TEST(StyleSaved, WordsAroundUpdatingOtherBooks) {
    std::vector<ListedBook> one = {{"Ash", true}};
    std::vector<ListedBook> eight;
    for (const char* t : {"A", "B", "C", "D", "E", "F", "G", "H"}) eight.push_back({t, false});
    // With eight titles, the first six are listed and the remaining two are counted as "and 2
    // more".
    EXPECT_EQ(listedTitles(eight), "“A”, “B”, “C”, “D”, “E”, “F”, and 2 more");
    EXPECT_EQ(savedStyleUpToDate("Dark Noir", {}), "No book uses “Dark Noir” yet.");
    EXPECT_EQ(savedStyleUpToDate("Dark Noir", one), "This book uses “Dark Noir”, and it has it as saved: “Ash” (this book).");
    EXPECT_EQ(savedStyleUpToDate("Dark Noir", {{"A", false}, {"B", false}}),
              "These 2 books use “Dark Noir”, and all have it as saved: “A”, “B”.");
    // The question switches between singular and plural wording on the count: "book … it" for 1
    // and "books … them" otherwise.
    EXPECT_EQ(savedStyleUpdateQuestion(1), "1 other book uses this style. Update it too?");
    EXPECT_EQ(savedStyleUpdateQuestion(3), "3 other books use this style. Update them too?");
    EXPECT_EQ(savedStyleUpdated("Dark Noir", one, {}), "Updated to “Dark Noir”: “Ash” (this book).");
    EXPECT_EQ(savedStyleUpdated("Dark Noir", {}, {{"A", false}, {"B", false}}),
              "Updated to “Dark Noir”: none. Couldn’t be updated: “A”, “B”. Open each and choose the style again.");
    // The series note is empty with no books. Otherwise it starts with a space, so it can be
    // appended to another message.
    EXPECT_EQ(savedStyleSeriesNote("Dark Noir", {}), "");
    EXPECT_EQ(savedStyleSeriesNote("Dark Noir", {{"Book Two", false}}),
              " “Book Two”, in this series, uses another style, so it isn’t changed: choose “Dark Noir” in it first.");
    EXPECT_EQ(savedStyleSeriesNote("Dark Noir", {{"A", false}, {"B", false}}),
              " 2 books in this series use another style, so they aren’t changed: choose “Dark Noir” in them first.");
}

}  // namespace
}  // namespace orvelle::render
