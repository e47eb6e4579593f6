// The library store: the save routine and its compare-and-set, the version
// history and its pruning, the library index, the start-up choice, and what
// survives a process killed in the middle of a write.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <fstream>

#include "core/model/library_index.h"
#include "store_fixture.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Collects each version's reason, in the order versions() lists them.
std::vector<std::string> reasons(const Json& versions) {
    std::vector<std::string> out;
    for (const Json& v : versions) out.push_back(v["reason"].get<std::string>());
    return out;
}

// Runs SQL on the store's file from outside, as another program would.
void sql(const std::string& path, const std::string& statement) {
    // Opens a separate connection on the store's file, so a test can write rows or settings that
    // the store's own methods never write.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // sqlite3_free accepts null, so this also works when exec set no message.
    sqlite3_free(error);
    sqlite3_close(db);
}

// Returns the first row of SQLite's integrity check, which reads ok for a sound file, or an empty
// string if the file can't be opened or checked.
std::string integrity(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // sqlite3_finalize and sqlite3_close both accept null, so cleanup runs whichever step
        // failed.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

}  // namespace

// Saves a new book with the clock at T0 and checks that the record, the saved: mark and the index
// entry all carry the same savedAt.
TEST_F(StoreTest, SaveGivesAnIdAndWritesRecordIndexAndMarkTogether) {
    Json saved = save(book("First"));
    std::string id = saved["id"];
    // New book ids are expected to start with b.
    EXPECT_EQ(id[0], 'b');
    EXPECT_EQ(saved["savedAt"], T0);

    auto loaded = store->loadBook(id);
    ASSERT_TRUE(loaded.ok() && *loaded);
    EXPECT_EQ((**loaded)["title"], "First");
    EXPECT_EQ((**loaded)["savedAt"], T0);
    EXPECT_EQ(**store->meta("saved:" + id), T0);
    Json index = *store->index();
    const Json* entry = model::findEntry(index, id);
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)["savedAt"], T0);

    // Two saves in the same millisecond still move the mark forward.
    Json again = save(saved);
    EXPECT_EQ(again["savedAt"], T0 + 1);
    EXPECT_EQ(**store->meta("saved:" + id), T0 + 1);
}

TEST_F(StoreTest, ASaveOverANewerSaveTakesTheNewerCopyOver) {
    // Both windows start from this save, so T0 is the savedAt each has seen.
    Json one = save(book("Both windows"));
    std::string id = one["id"];
    std::int64_t seenByOne = one["savedAt"];

    // The second window saves its changes a second later.
    clock += 1000;
    Json two = one;
    two["title"] = "Changed in the second window";
    // The second window has seen T0, which matches the stored mark, so its save goes through
    // normally at T0 + 1000.
    auto second = store->saveBook(two, seenByOne, {});
    ASSERT_TRUE(second.ok());
    ASSERT_FALSE(second->tookOver);

    // The first window, still believing its copy, saves its own edit.
    clock += 1000;
    Json mine = one;
    mine["title"] = "Edited in the first window";
    // The first window still claims to have seen T0, older than the stored T0 + 1000. With the
    // last argument true, the store takes over instead of overwriting and hands back the stored
    // copy.
    auto first = store->saveBook(mine, seenByOne, {}, true);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(first->tookOver);
    EXPECT_EQ(first->book["title"], "Changed in the second window");
    EXPECT_EQ(first->savedAt, second->savedAt);
    EXPECT_EQ((**store->storedBook(id))["title"], "Changed in the second window");
    // Its unsaved edit is not lost: it is in the history.
    Json versions = *store->versions(id);
    ASSERT_EQ(versions.size(), 1u);
    // The losing edit is kept as one version with reason REASON_TAB_COPY.
    EXPECT_EQ(versions[0]["reason"], model::REASON_TAB_COPY);
    EXPECT_EQ((*json::parse(*store->versionData(versions[0]["id"])))["title"], "Edited in the first window");

    // Having seen the newer save, the first window saves normally.
    auto after = store->saveBook(first->book, first->savedAt, {});
    ASSERT_TRUE(after.ok());
    EXPECT_FALSE(after->tookOver);
}

TEST_F(StoreTest, AutomaticVersionsComeAtMostEveryFiveMinutes) {
    Json b = save(book("Timed"));
    std::string id = b["id"];
    // The version clock records the last version at T0 and a change to the book since then.
    model::VersionClock versionClock{T0, true};

    struct Step {
        std::int64_t at;
        std::string words;
        bool taken;
    } steps[] = {
        {T0 + MINUTE, "Edit one.", false},
        {T0 + model::SNAP_EVERY - 1, "Edit two.", false},
        {T0 + model::SNAP_EVERY, "Edit three.", true},
        {T0 + model::SNAP_EVERY + 4 * MINUTE, "Edit four.", false},
        {T0 + 2 * model::SNAP_EVERY, "Edit five.", true},
    };
    // A version is taken only once SNAP_EVERY has passed since the clock's lastAt: one millisecond
    // short is refused and exactly SNAP_EVERY is taken. After that, lastAt moves to the step's
    // time, so four minutes later is refused and 2 * SNAP_EVERY is taken again.
    for (const Step& step : steps) {
        clock = step.at;
        b["elements"][0]["html"] = "<p>" + step.words + "</p>";
        // Each step edits the text, so changed is set again even when the returned clock had
        // cleared it.
        versionClock.changed = true;
        auto saved = store->saveBook(b, INT64_MAX / 2, versionClock);
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(saved->versionId.has_value(), step.taken) << step.words;
        if (step.taken) {
            EXPECT_EQ(saved->clock.lastAt, step.at);
            EXPECT_FALSE(saved->clock.changed);
        }
        // The clock and book the store hands back are carried into the next step.
        versionClock = saved->clock;
        b = saved->book;
    }
    EXPECT_EQ(reasons(*store->versions(id)), (std::vector<std::string>{"Auto-save", "Auto-save"}));

    // The same book again: only the clock is reset, no version is added.
    clock = T0 + 3 * model::SNAP_EVERY;
    // The book matches the last version's content, so maybeSnapshot adds nothing, but it still
    // resets the clock's lastAt to now.
    auto same = store->maybeSnapshot(b, {T0, true});
    ASSERT_TRUE(same.ok());
    EXPECT_FALSE(same->first);
    EXPECT_EQ(same->second.lastAt, clock);
    EXPECT_EQ(store->versions(id)->size(), 2u);
}

TEST_F(StoreTest, VersionIdsAreNeverGivenOutTwice) {
    Json b = save(book("Ids"));
    std::vector<std::int64_t> ids;
    // keepVersionOf returns the new version's id; the first three are 1, 2 and 3.
    for (int i = 0; i < 3; ++i) ids.push_back(*store->keepVersionOf(b, "Kept"));
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));
    ASSERT_TRUE(store->deleteVersion(3).ok());
    // After deleting the newest id, 3, the next is 4, not 3 again. After deleting 4 and reopening
    // the file it is 5, so the highest id ever given is remembered on disk.
    EXPECT_EQ(*store->keepVersionOf(b, "Kept"), 4);
    ASSERT_TRUE(store->deleteVersion(4).ok());
    restart();
    EXPECT_EQ(*store->keepVersionOf(b, "Kept"), 5);
}

TEST_F(StoreTest, NamingStarringAndDeletingVersions) {
    Json b = save(book("Named"));
    // A named version is expected to be starred, with reason REASON_SAVED_BY_YOU, the title, a
    // word count (three for the default text), a chapter count, and a signature of the stringified
    // book.
    auto id = store->saveNamedVersion(b, "Sent to editor");
    ASSERT_TRUE(id.ok());
    Json record = **store->versionRecord(*id);
    EXPECT_EQ(record["reason"], model::REASON_SAVED_BY_YOU);
    EXPECT_EQ(record["name"], "Sent to editor");
    EXPECT_EQ(record["starred"], true);
    EXPECT_EQ(record["title"], "Named");
    EXPECT_EQ(record["words"], 3);
    EXPECT_EQ(record["chapters"], 1);
    EXPECT_EQ(record["sig"], model::versionSig(json::stringify(b)));
    // The stored data is exactly the stringified book, the same string the signature was taken
    // over.
    EXPECT_EQ(*store->versionData(*id), json::stringify(b));

    // An empty name and an unstar remove the keys rather than storing an empty or false value.
    ASSERT_TRUE(store->nameVersion(*id, "").ok());
    ASSERT_TRUE(store->starVersion(*id, false).ok());
    record = **store->versionRecord(*id);
    EXPECT_FALSE(record.contains("name"));
    EXPECT_FALSE(record.contains("starred"));

    ASSERT_TRUE(store->deleteVersion(*id).ok());
    // Once the version is deleted, naming, starring and reading it all fail with the same message.
    for (auto status : {store->nameVersion(*id, "x"), store->starVersion(*id, true)}) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "That version’s book couldn’t be found.");
    }
    auto gone = store->versionData(*id);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "That version’s book couldn’t be found.");
}

TEST(VersionSig, MatchesTheBrowsersHash) {
    // h = h * 31 + c over UTF-16 units, kept to a signed 32-bit number.
    EXPECT_EQ(model::versionSig(""), "0:0");
    EXPECT_EQ(model::versionSig("a"), "1:97");
    EXPECT_EQ(model::versionSig("hello"), "5:99162322");
    // The hash of this longer text wraps past 32 bits and comes out negative.
    EXPECT_EQ(model::versionSig("{\"title\":\"Hello\"}"), "17:-1957355212");
    // The emoji is the surrogate pair 55357 and 56832, so its hash is 55357 * 31 + 56832 =
    // 1772899, over a length of 2.
    EXPECT_EQ(model::versionSig("😀"), "2:1772899");  // one character, two units
}

TEST_F(StoreTest, PruningKeepsTheNewestStarredNamedAndOnePerRecentDay) {
    // Builds an Auto-save version record from an id and a time, merging in any extra fields.
    auto version = [](std::int64_t id, std::int64_t at, Json extra = Json::object()) {
        Json v = {{"id", id}, {"savedAt", at}, {"reason", "Auto-save"}};
        for (auto& [k, value] : extra.items()) v[k] = value;
        return v;
    };
    // 40 from today, a minute apart: the 10 oldest go, except a starred and a named one.
    Json today = Json::array();
    // Versions 1 to 40 step back a minute at a time from T0, all on T0's day; i 35 is id 36,
    // starred, and i 38 is id 39, named.
    for (int i = 0; i < 40; ++i) {
        Json extra = i == 35 ? Json{{"starred", true}} : i == 38 ? Json{{"name", "Draft two"}} : Json::object();
        today.push_back(version(i + 1, T0 - i * MINUTE, extra));
    }
    // Ids 1 to 30 are the newest 30 and stay. Of ids 31 to 40, only the starred 36 and the named
    // 39 stay; none is kept as the day's one, since today's newest, id 1, is already kept.
    std::vector<std::int64_t> doomed = model::versionsToPrune(today, T0);
    EXPECT_EQ(doomed, (std::vector<std::int64_t>{31, 32, 33, 34, 35, 37, 38, 40}));

    // Beyond the newest 30: one a day for 14 days, then only starred and named ones.
    Json older = Json::array();
    // Thirty versions from today fill the newest-30 slots, so every older version is judged by its
    // day.
    for (int i = 0; i < 30; ++i) older.push_back(version(100 + i, T0 - i * MINUTE));
    for (int day = 1; day <= 20; ++day) {
        older.push_back(version(200 + day, T0 - day * DAY));                // the newest of its day
        older.push_back(version(300 + day, T0 - day * DAY - 2 * MINUTE));  // an older one that day
    }
    // A starred version on day 18, past the 14-day window, which must survive.
    older.push_back(version(400, T0 - 18 * DAY - 5 * MINUTE, {{"starred", true}}));
    doomed = model::versionsToPrune(older, T0);
    std::vector<std::int64_t> expected;
    // Expected for pruning: the older version of every day, plus the newest of days 14 to 20. The
    // newest of days 1 to 13 and the starred 400 stay.
    for (int day = 1; day <= 20; ++day) {
        if (day >= 14) expected.push_back(200 + day);  // 14 days old is no longer within 14 days
        expected.push_back(300 + day);
    }
    // The order versionsToPrune returns is not under test, so both lists are sorted before
    // comparing.
    std::sort(doomed.begin(), doomed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(doomed, expected);
}

TEST_F(StoreTest, VersionsArePrunedAsTheyComeAcrossRestarts) {
    Json b = save(book("Many versions"));
    std::string id = b["id"];
    std::int64_t starred = 0;
    // Forty versions, six minutes apart: the fifth is starred and the store is reopened partway
    // through, so pruning has to work across a restart.
    for (int i = 0; i < 40; ++i) {
        clock += 6 * MINUTE;
        b["elements"][0]["html"] = "<p>Version " + std::to_string(i) + "</p>";
        // snapshot returns an optional id that is empty when no version was taken, so both the
        // status and the optional are checked.
        auto taken = store->snapshot(b, "Auto-save", true);
        ASSERT_TRUE(taken.ok() && *taken);
        if (i == 4) {
            starred = **taken;
            ASSERT_TRUE(store->starVersion(starred, true).ok());
        }
        if (i == 20) restart();
    }
    Json versions = *store->versions(id);
    // The newest 30 plus the starred fifth remain; forty snapshots span four hours and stay on
    // T0's day, so no other day's version is kept.
    ASSERT_EQ(versions.size(), 31u);
    // versions lists newest first: the first entry is the last snapshot and the last is the
    // starred one.
    EXPECT_EQ(versions[0]["savedAt"], clock);
    EXPECT_EQ(versions[30]["id"], starred);
    // Nothing new to prune; a later prune keeps the same.
    EXPECT_EQ(*store->pruneVersions(id), 0);
}

TEST_F(StoreTest, RestoringKeepsTodaysCodexGoalsAndCards) {
    // The old state carries per-element notes (synopsis, status, pov), a second chapter and a
    // codex entry.
    Json then = book("Old title", "Old words.");
    then["elements"][0]["synopsis"] = "then";
    then["elements"][0]["status"] = "draft";
    then["elements"][0]["pov"] = "Ann";
    then["elements"].push_back(el("chapter", "c2", {{"html", "<p>Cut later.</p>"}, {"synopsis", "kept"}}));
    then["codex"] = Json::array({{{"id", "x"}, {"name", "Old"}}});
    Json current = save(then);
    // A version of the old state is kept; its id is what gets restored below.
    auto oldId = store->keepVersionOf(current, "Opened");
    ASSERT_TRUE(oldId.ok());

    // The current book then changes its title, notes, snapshots, stats and codex, and drops c2.
    current["title"] = "New title";
    current["elements"][0]["synopsis"] = "now";
    current["elements"][0]["status"] = "";
    current["elements"][0].erase("pov");
    current["elements"][0]["snapshots"] = Json::array({{{"id", "s1"}, {"at", 1}, {"name", ""}, {"html", "<p>x</p>"}}});
    current["elements"].erase(1);
    current["codex"] = Json::array({{{"id", "x"}, {"name", "New"}}});
    current["stats"] = {{"days", Json::object()}};
    current = save(current);

    clock += MINUTE;
    // Restoring brings back the old title and text, while the codex, the stats and each element's
    // synopsis, status, pov and snapshots follow the current book.
    auto restored = store->restoreVersion(current, *oldId);
    ASSERT_TRUE(restored.ok()) << restored.error();
    const Json& r = *restored;
    EXPECT_EQ(r["id"], current["id"]);
    EXPECT_EQ(r["title"], "Old title");
    EXPECT_EQ(r["codex"], current["codex"]);
    EXPECT_EQ(r["stats"], current["stats"]);
    EXPECT_EQ(r["elements"][0]["synopsis"], "now");
    // status and pov follow the current book even when that removes them: an empty status and an
    // erased pov leave no key, although the old version had values.
    EXPECT_FALSE(r["elements"][0].contains("status"));
    EXPECT_FALSE(r["elements"][0].contains("pov"));
    EXPECT_EQ(r["elements"][0]["snapshots"], current["elements"][0]["snapshots"]);
    // c2, gone from the current book, comes back with the synopsis it had in the version.
    EXPECT_EQ(r["elements"][1]["synopsis"], "kept");
    Json versions = *store->versions(current["id"].get<std::string>());
    // The state before the restore becomes the newest version, with the title it had then.
    EXPECT_EQ(versions[0]["reason"], model::REASON_BEFORE_RESTORING);
    EXPECT_EQ(versions[0]["title"], "New title");

    // An unknown version id fails with the same message the other version calls use.
    auto missing = store->restoreVersion(current, 999);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "That version’s book couldn’t be found.");
}

TEST_F(StoreTest, IndexEntriesAreWrittenWhenSomethingListedChanged) {
    // The entry draws on fields across the book: an empty title, a file name, listing prices and a
    // box-set flag.
    Json b = book("");
    b["fileName"] = "Copy (2)";
    b["listing"] = {{"ebookPrice", 3.99}, {"currency", "EUR"}};
    b["boxSet"] = true;
    b = save(b);
    std::string id = b["id"];
    Json entry = *model::findEntry(*store->index(), id);
    // An empty title is listed as Untitled, fileName appears as copyName, and listing prices are
    // flattened into the entry; absent values come out as an empty printPrice, a null profileId
    // and language en.
    EXPECT_EQ(entry["title"], "Untitled");
    EXPECT_EQ(entry["copyName"], "Copy (2)");
    EXPECT_EQ(entry["ebookPrice"], 3.99);
    EXPECT_EQ(entry["printPrice"], "");
    EXPECT_EQ(entry["currency"], "EUR");
    EXPECT_EQ(entry["boxSet"], true);
    EXPECT_EQ(entry["profileId"], nullptr);
    EXPECT_EQ(entry["language"], "en");
    EXPECT_EQ(entry["words"], 3);

    // The library view's marks, set on the stored index.
    Json index = *store->index();
    // These marks are set only by the library view: templatePin must survive every later touch,
    // and hidden lasts only until the book is opened.
    index[0]["templatePin"] = true;
    index[0]["hidden"] = true;
    ASSERT_TRUE(store->saveIndex(index, nullptr).ok());

    struct Step {
        const char* what;
        std::int64_t advance;
        std::function<void(Json&)> change;
        bool opened;
        bool written;
    } steps[] = {
        {"hidden entries are rewritten", 1, [](Json&) {}, false, true},
        {"opening clears hidden", 1, [](Json&) {}, true, true},
        {"a few more words", 1000, [](Json& x) { x["elements"][0]["html"] = "<p>Some more words here now.</p>"; }, false, false},
        {"a new series number", 1000, [](Json& x) { x["seriesNumber"] = "2"; }, false, true},
        {"a minute later", MINUTE, [](Json&) {}, false, true},
    };
    // Each step moves the clock, changes the book, and compares savedAt before and after
    // touchIndex to tell whether the entry was written. A hidden entry is rewritten even when
    // unchanged, and a word-count change a second later is not written. A new series number is
    // written, and a minute's gap alone is enough.
    for (const Step& step : steps) {
        clock += step.advance;
        step.change(b);
        b["savedAt"] = clock;
        Json before = *model::findEntry(*store->index(), id);
        Json touched = *store->touchIndex(b, step.opened);
        // Whether the entry was written is judged by savedAt changing, since the clock moves in
        // every step.
        EXPECT_EQ(touched["savedAt"] != before["savedAt"], step.written) << step.what;
        // The returned entry is what the stored index now holds.
        EXPECT_EQ(touched, *model::findEntry(*store->index(), id)) << step.what;
        EXPECT_EQ(touched["templatePin"], true) << step.what;
    }
    // The opening step cleared hidden, and no later write brought it back.
    EXPECT_FALSE(model::findEntry(*store->index(), id)->contains("hidden"));
}

TEST(MergeIndex, WindowsDoNotLoseEachOthersChanges) {
    // Makes an index entry whose title is its id, plus any extra fields.
    auto e = [](const char* id, Json fields = Json::object()) {
        Json entry = {{"id", id}, {"title", id}};
        for (auto& [k, v] : fields.items()) entry[k] = v;
        return entry;
    };
    Json base = Json::array({e("a"), e("b"), e("c")});
    // Another window since: retitled b, added d, removed c.
    Json stored = Json::array({e("d"), e("a"), e("b", {{"title", "B elsewhere"}})});
    // This window: a's series set, b's pin added, c removed too, e added.
    Json mine = Json::array({e("e"), e("a", {{"seriesName", "S"}}), e("b", {{"templatePin", true}})});
    // Changes are taken relative to base. b keeps both the other window's title and this window's
    // pin, c is removed by both windows, and d and e are added. The result lists d, then e, then a
    // and b.
    Json merged = model::mergeIndex(&base, mine, stored);
    EXPECT_EQ(merged, Json::array({e("d"), e("e"), e("a", {{"seriesName", "S"}}),
                                   e("b", {{"title", "B elsewhere"}, {"templatePin", true}})}));

    // A field this window removed is removed; an entry it left alone follows
    // what is stored, even where another window removed it.
    Json base2 = Json::array({e("a", {{"hidden", true}}), e("b")});
    Json mine2 = Json::array({e("a"), e("b")});
    Json stored2 = Json::array({e("a", {{"hidden", true}, {"words", 5}})});
    // This window removed hidden from a, so it goes while the stored words stay; b, untouched here
    // but removed in stored, stays removed.
    EXPECT_EQ(model::mergeIndex(&base2, mine2, stored2), Json::array({e("a", {{"words", 5}})}));

    // Without a base: stored entries overlaid with this window's, new ones after.
    Json noBase = model::mergeIndex(nullptr, Json::array({e("x", {{"words", 9}}), e("a", {{"title", "A2"}})}),
                                    Json::array({e("a", {{"words", 1}}), e("b")}));
    EXPECT_EQ(noBase, Json::array({e("a", {{"title", "A2"}, {"words", 1}}), e("b"), e("x", {{"words", 9}})}));
}

TEST(StartChoice, WhichCopyAWindowBelieves) {
    // The stored copy is at 100. Each case gives a quick copy's savedAt and optional quickBase,
    // and the store's saved mark.
    Json stored = {{"id", "b1"}, {"savedAt", 100}};
    auto quick = [](std::int64_t at, std::optional<std::int64_t> base = {}) {
        Json q = {{"id", "b1"}, {"savedAt", at}};
        if (base) q["quickBase"] = *base;
        return q;
    };
    using Source = model::StartChoice::Source;
    struct Case {
        const char* what;
        std::optional<Json> quick;
        bool hasStored;
        std::int64_t mark;
        Source source;
        bool keepQuick;
    } cases[] = {
        {"nothing", std::nullopt, false, 0, Source::None, false},
        {"only stored", std::nullopt, true, 100, Source::Stored, false},
        {"only quick", quick(50), false, 0, Source::Quick, false},
        {"quick older", quick(99), true, 100, Source::Stored, false},
        {"quick as new", quick(100), true, 100, Source::Quick, false},
        {"quick newer", quick(150), true, 100, Source::Quick, false},
        {"quick newer, base still current", quick(150, 100), true, 100, Source::Quick, false},
        {"saved elsewhere after the quick copy", quick(150, 100), true, 120, Source::Stored, true},
    };
    // A quick copy wins when its savedAt is at least the stored one's, equal included, unless its
    // quickBase is older than the mark. Of these cases, only the last also keeps the quick copy as
    // a version.
    for (const Case& c : cases) {
        // An absent quick or stored copy is passed as a null pointer.
        auto choice = model::chooseStartCopy(c.quick ? &*c.quick : nullptr, c.hasStored ? &stored : nullptr, c.mark);
        EXPECT_EQ(choice.source, c.source) << c.what;
        EXPECT_EQ(choice.keepQuickAsVersion, c.keepQuick) << c.what;
    }
}

TEST_F(StoreTest, StartUpReadsEverythingAndKeepsALosingQuickCopy) {
    Json b = save(book("Stored copy"));
    std::string id = b["id"];
    // startUp reads the open books, desk paths and profiles besides the book, so all three are
    // stored first.
    ASSERT_TRUE(store->putMeta("open", {{"openIds", {id}}, {"currentId", id}}).ok());
    ASSERT_TRUE(store->setDeskPath(id, "/books/Stored copy.orvelle").ok());
    ASSERT_TRUE(store->putMeta("profiles", Json::array({{{"id", "p1"}, {"name", "Ann"}}})).ok());

    // A quick copy taken before another window's save.
    Json quick = b;
    quick["title"] = "Closed tab's copy";
    quick["savedAt"] = T0 + 5000;
    // A quickBase of T0 - 1 is older than the stored save at T0, so the quick copy was based on an
    // older save.
    quick["quickBase"] = T0 - 1;
    // Reopening makes startUp read from the file, as at a real start.
    restart();
    auto read = store->startUp(&quick, id);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->choice.source, model::StartChoice::Source::Stored);
    EXPECT_EQ((*read->book)["title"], "Stored copy");
    EXPECT_EQ(read->open["currentId"], id);
    EXPECT_EQ(read->deskPaths[id], "/books/Stored copy.orvelle");
    EXPECT_EQ(read->profiles[0]["name"], "Ann");
    ASSERT_EQ(read->index.size(), 1u);
    Json versions = *store->versions(id);
    ASSERT_EQ(versions.size(), 1u);
    // The losing quick copy is kept as a REASON_CLOSED_TAB version, with its quickBase stripped.
    EXPECT_EQ(versions[0]["reason"], model::REASON_CLOSED_TAB);
    EXPECT_FALSE(json::parse(*store->versionData(versions[0]["id"]))->contains("quickBase"));

    // A quick copy newer than the last save wins, without its base.
    quick["quickBase"] = T0;
    // With quickBase equal to the mark and a newer savedAt, the quick copy is chosen and handed
    // back without its quickBase.
    read = store->startUp(&quick, id);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->choice.source, model::StartChoice::Source::Quick);
    EXPECT_EQ((*read->book)["title"], "Closed tab's copy");
    EXPECT_FALSE(read->book->contains("quickBase"));

    // The library window shows no book.
    read = store->startUp(&quick, "");
    ASSERT_TRUE(read.ok());
    // An empty id reads everything else but loads no book.
    EXPECT_FALSE(read->book);
}

TEST_F(StoreTest, TheFirstVersionsBookMovesToAnIdOfItsOwn) {
    store.reset();
    Json legacy = book("Legacy");
    // Writes a row with the id current straight into the books table, bypassing the store.
    sql(path(), "INSERT INTO books (id, data) VALUES ('current', '" + json::stringify(legacy) + "')");
    store = open();
    // startUp moves that row to a fresh id, leaving exactly one book.
    ASSERT_TRUE(store->startUp(nullptr, "").ok());
    std::vector<std::string> ids = *store->bookIds();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(ids[0], "current");
    EXPECT_EQ((**store->storedBook(ids[0]))["title"], "Legacy");
}

TEST_F(StoreTest, OpeningAnUnchangedBookAddsNoSecondVersion) {
    Json b = save(book("Opened twice"));
    // bookOpened runs twice on an unchanged book, a minute apart; each call resets the clock's
    // lastAt to now, but only the first adds a version.
    for (int i = 0; i < 2; ++i) {
        clock += MINUTE;
        auto opened = store->bookOpened(b);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(opened->second.lastAt, clock);
    }
    EXPECT_EQ(reasons(*store->versions(b["id"].get<std::string>())), (std::vector<std::string>{"Opened"}));
}

TEST_F(StoreTest, AWindowOpeningARemovedBookListsItWhole) {
    Json b = save(book("Open elsewhere"));
    std::string id = b["id"];
    // The book is removed while this window still has it open; bookOpened then writes both the
    // record and the index entry back.
    ASSERT_TRUE(store->removeBooks({id}).ok());
    ASSERT_TRUE(store->bookOpened(b).ok());
    ASSERT_TRUE(model::findEntry(*store->index(), id));
    auto stored = store->storedBook(id);
    ASSERT_TRUE(stored.ok());
    ASSERT_TRUE(*stored) << "the listed book can be loaded";
    EXPECT_EQ((**stored)["title"], "Open elsewhere");
}

TEST_F(StoreTest, LostBooksComeBackAndRemovedOnesCanBePutBack) {
    Json one = save(book("One"));
    Json two = save(book("Two"));
    std::string id1 = one["id"], id2 = two["id"];
    ASSERT_TRUE(store->setDeskPath(id1, "/books/One.orvelle").ok());
    store.reset();
    // Two rows the store can't use: one parses but has no elements, and the other is not JSON.
    sql(path(), "INSERT INTO books (id, data) VALUES ('bjunk', '{\"title\": \"no elements\"}')");
    sql(path(), "INSERT INTO books (id, data) VALUES ('bbroken', '{not json')");
    store = open();

    // Both entries lost from the index.
    Json base = *store->index();
    // Saving an empty index with the current one as its base removes every entry.
    ASSERT_TRUE(store->saveIndex(Json::array(), &base).ok());
    EXPECT_TRUE(store->index()->empty());
    // Only the two real books come back, the junk rows are not listed, and a second pass finds
    // nothing.
    EXPECT_EQ(*store->recoverLostBooks(), 2);
    EXPECT_TRUE(model::findEntry(*store->index(), id1));
    EXPECT_TRUE(model::findEntry(*store->index(), id2));
    EXPECT_EQ(*store->recoverLostBooks(), 0);

    // removeBooks deletes the record, the index entry and the desk path, and returns what it
    // removed, keyed by id, so putBack can restore all three.
    auto removed = store->removeBooks({id1});
    ASSERT_TRUE(removed.ok());
    EXPECT_FALSE(*store->storedBook(id1));
    EXPECT_FALSE(model::findEntry(*store->index(), id1));
    EXPECT_FALSE(store->deskPaths()->contains(id1));
    EXPECT_TRUE(removed->books.contains(id1));
    EXPECT_EQ(removed->paths[id1], "/books/One.orvelle");

    ASSERT_TRUE(store->putBack(*removed).ok());
    EXPECT_EQ((**store->storedBook(id1))["title"], "One");
    EXPECT_TRUE(model::findEntry(*store->index(), id1));
    EXPECT_EQ((*store->deskPaths())[id1], "/books/One.orvelle");
}

TEST_F(StoreTest, PathsStampsAndProfiles) {
    ASSERT_TRUE(store->setDeskPath("b1", "/a/One.orvelle").ok());
    ASSERT_TRUE(store->setDeskPath("b2", "/a/Two.orvelle").ok());
    // Passing nullopt clears b1's path, and the call returns the remaining map.
    auto paths = store->setDeskPath("b1", std::nullopt);
    ASSERT_TRUE(paths.ok());
    EXPECT_EQ(*paths, Json({{"b2", "/a/Two.orvelle"}}));

    // An empty stamp records nothing, so knownStamp is empty after it.
    ASSERT_TRUE(store->noteStamp("b2", "", 5).ok());
    EXPECT_FALSE(*store->knownStamp("b2"));
    // The stamp is stored together with the savedAt given, as one object.
    ASSERT_TRUE(store->noteStamp("b2", "120:1700000000000000000", 5).ok());
    EXPECT_EQ(**store->knownStamp("b2"), Json({{"stamp", "120:1700000000000000000"}, {"savedAt", 5}}));

    ASSERT_TRUE(store->putMeta("profiles", Json::array({{{"id", "p1"}, {"name", "Ann Lee"}}})).ok());
    Json incoming = Json::array({{{"id", "p1"}, {"name", "Other"}},
                                 {{"id", "p2"}, {"name", "  ann lee "}},
                                 {{"id", "p3"}, {"name", "Bo"}},
                                 {{"id", "p4"}, {"name", "bo"}}});
    // Of the four profiles only p3 is added. p1 shares an id, p2's name matches Ann Lee once case
    // and outer spaces are ignored, and p4 matches p3 in the same way.
    EXPECT_EQ(*store->addProfiles(incoming), 1);
    EXPECT_EQ(store->profiles()->size(), 2u);
    // Only b2's stamp is stored under the deskStamp: prefix, since the empty stamp added none.
    EXPECT_EQ((*store->metaWithPrefix("deskStamp:")).size(), 1u);
}

TEST_F(StoreTest, AddedFontsAndFontsFromBookFiles) {
    Json record = {{"id", "user-a1"}, {"name", "Face"}, {"cat", "sans"}, {"addedAt", 1}};
    // The regular file holds a NUL byte, built with an explicit length so the string keeps all
    // three bytes; reading it back checks that binary data survives.
    ASSERT_TRUE(store->saveUserFont(record, {{"regular", std::string("R\0R", 3)}, {"bold", "B"}}).ok());
    EXPECT_EQ(**store->userFontFile("user-a1", "regular"), std::string("R\0R", 3));
    EXPECT_FALSE(*store->userFontFile("user-a1", "italic"));

    // user-a1 is already installed under another name and is expected to be skipped; user-b2 is
    // new.
    Json fromFile = {{"user-a1", {{"name", "Not this one"}, {"files", {{"regular", "QQ=="}}}}},
                     {"user-b2", {{"name", "New face"}, {"cat", "script"}, {"files", {{"regular", "QQ=="}}}}}};
    auto installed = store->installBackupFonts(fromFile);
    ASSERT_TRUE(installed.ok());
    ASSERT_EQ(installed->size(), 1u);
    // The installed record has no files field, takes addedAt from the store's clock and is flagged
    // fromBackup.
    EXPECT_EQ((*installed)[0], Json({{"id", "user-b2"}, {"name", "New face"}, {"cat", "script"}, {"addedAt", T0},
                                     {"fromBackup", true}}));
    Json list = *store->userFonts();
    ASSERT_EQ(list.size(), 2u);
    // The font added first stays at the front of the list.
    EXPECT_EQ(list[0]["name"], "Face");

    // Unknown ids are skipped and results follow the order asked for: b2 first, then a1 with both
    // of its files.
    auto loaded = store->loadUserFonts({"user-b2", "user-none", "user-a1"});
    ASSERT_TRUE(loaded.ok());
    ASSERT_EQ(loaded->size(), 2u);
    EXPECT_EQ((*loaded)[0].files.at("regular"), "A");
    EXPECT_EQ((*loaded)[1].files.size(), 2u);

    // Removing a font removes its files as well.
    ASSERT_TRUE(store->removeUserFont("user-a1").ok());
    EXPECT_FALSE(*store->userFontFile("user-a1", "regular"));
    EXPECT_EQ(store->userFonts()->size(), 1u);
}

TEST_F(StoreTest, FilesItCannotUseGetASentence) {
    store.reset();
    // Sets SQLite's user_version to 99 from outside; opening is then expected to fail with the
    // newer-version message.
    sql(path(), "PRAGMA user_version = 99");
    auto newer = model::Store::open(path());
    ASSERT_FALSE(newer.ok());
    EXPECT_EQ(newer.error(), "This library was made by a newer version of Orvelle, so this one can’t open it.");

    std::string junk = (dir / "junk.sqlite").string();
    // Eight kilobytes of x are not an SQLite file, so opening fails with the damaged message.
    std::ofstream(junk) << std::string(8192, 'x');
    auto damaged = model::Store::open(junk);
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error(), "Orvelle’s library on this computer is damaged.");
}

TEST_F(StoreTest, ABrokenStoredRecordIsReportedNotThrown) {
    store.reset();
    // A record that is not JSON makes loadBook fail with a message, while an unknown id loads as
    // an empty optional with no error.
    sql(path(), "INSERT INTO books (id, data) VALUES ('bbad', 'not json')");
    store = open();
    auto bad = store->loadBook("bbad");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "That book couldn’t be read.");
    auto missing = store->loadBook("bnone");
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(*missing);
}

// A process killed while it writes leaves the last finished save whole.
TEST_F(StoreTest, AKilledWriterLeavesThePreviousStateIntact) {
    // Each save writes a chapter of about twenty thousand characters.
    Json b = save(book("Crash test", std::string(20000, 'w')));
    std::string id = b["id"];
    // The parent closes its store before forking, so only the child writes.
    store.reset();

    // After each save returns, the child writes one byte into this pipe, so the parent can count
    // finished saves.
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(acks[0]);
        std::int64_t now = T0;
        // The child's clock rises by one on every read, so each savedAt is strictly greater than
        // the last.
        auto writer = model::Store::open(path(), [&now] { return ++now; });
        // Distinct exit codes tell which step failed if the child stops on its own.
        if (!writer) ::_exit(2);
        for (int n = 1;; ++n) {
            b["counter"] = n;
            // Each save changes the text length by n % 97 and the letter by n % 26, and counter
            // records which save it was.
            b["elements"][0]["html"] = "<p>" + std::string(20000 + n % 97, 'a' + n % 26) + "</p>";
            // A seen mark of INT64_MAX / 2 is beyond any savedAt, so no save takes over.
            auto saved = (*writer)->saveBook(b, INT64_MAX / 2, {now, true});
            if (!saved) ::_exit(3);
            b = saved->book;
            char done = 1;
            if (::write(acks[1], &done, 1) != 1) ::_exit(4);
        }
    }
    ::close(acks[1]);
    // The parent reads 25 acknowledgements, then kills the child without warning while it is still
    // looping.
    int acknowledged = 0;
    char byte;
    while (acknowledged < 25 && ::read(acks[0], &byte, 1) == 1) ++acknowledged;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(acks[0]);
    ASSERT_EQ(acknowledged, 25) << "the writer stopped early";
    // WIFSIGNALED confirms the child ended from the kill, not from one of its own exits.
    ASSERT_TRUE(WIFSIGNALED(status));

    // SQLite's check must pass on the file the killed writer left behind.
    EXPECT_EQ(integrity(path()), "ok");
    store = open();
    ASSERT_TRUE(store);
    auto loaded = store->loadBook(id);
    ASSERT_TRUE(loaded.ok() && *loaded) << (loaded.ok() ? "missing" : loaded.error());
    const Json& after = **loaded;
    // Every acknowledged save is on disk; the counter may be higher, because a save can finish
    // before its acknowledgement is read.
    EXPECT_GE(after["counter"].get<int>(), acknowledged);
    // The record and its save mark were written together.
    EXPECT_EQ(**store->meta("saved:" + id), after["savedAt"]);
    EXPECT_TRUE(model::findEntry(*store->index(), id));
    // The store takes saves again.
    Json next = after;
    next["counter"] = 0;
    EXPECT_TRUE(store->saveBook(next, INT64_MAX / 2, {}).ok());
}
