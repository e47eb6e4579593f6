// The start of a window: which copy of its book it believes, and what it reads
// from the store before it shows anything.
//
// The quick copy is written synchronously as a page unloads, so it may be
// newer than the stored record; it may also be older than a save another
// window made after it was taken (its `quickBase` tells), and then it is kept
// as a version rather than dropped.
#include "core/model/book.h"
#include "core/model/store_internal.h"
#include "core/model/util.h"

namespace orvelle::model {

namespace {

constexpr const char* LEGACY_BOOK = "current";

}  // namespace

StartChoice chooseStartCopy(const Json* quick, const Json* stored, std::int64_t saveMark) {
    StartChoice choice;
    if (!quick) {
        choice.source = stored ? StartChoice::Source::Stored : StartChoice::Source::None;
        return choice;
    }
    if (!stored) {
        choice.source = StartChoice::Source::Quick;
        return choice;
    }
    if (int64Of(*quick, "savedAt") < int64Of(*stored, "savedAt")) {
        choice.source = StartChoice::Source::Stored;
        return choice;
    }
    auto base = quick->find("quickBase");
    if (base != quick->end() && base->is_number() && saveMark > asInt64(*base)) {
        // Saved elsewhere after the quick copy was taken: the stored copy is
        // the one other windows built on.
        choice.source = StartChoice::Source::Stored;
        choice.keepQuickAsVersion = true;
        return choice;
    }
    choice.source = StartChoice::Source::Quick;
    return choice;
}

Result<StartRead> Store::startUp(const Json* quickCopy, std::string_view bookId) {
    return guarded([&]() -> Result<StartRead> {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        StartRead out;
        // The record the first versions kept their only book under moves to an
        // id of its own (unless a book holds that id already). A record that
        // cannot be read stays where it is rather than being thrown away.
        if (auto legacy = bookTextIn(LEGACY_BOOK)) {
            auto record = parseStored(*legacy);
            if (record && record->is_object()) {
                std::string id = ensureBookId(*record);
                if (!bookTextIn(id)) putBookTextIn(id, json::stringify(*record));
                db::Statement remove(connection_->handle(), "DELETE FROM books WHERE id = ?");
                remove.bind(1, LEGACY_BOOK).run();
            }
        }

        out.open = metaIn("open").value_or(nullptr);
        out.index = indexIn();
        auto profiles = metaIn("profiles");
        if (profiles && profiles->is_array()) out.profiles = std::move(*profiles);
        auto paths = metaIn("deskPaths");
        if (paths && paths->is_object()) out.deskPaths = std::move(*paths);

        if (!bookId.empty()) {
            auto text = bookTextIn(bookId);
            std::optional<Json> stored = text ? parseStored(*text) : std::nullopt;
            if (stored && !stored->is_object()) stored.reset();
            const Json* quick = quickCopy && quickCopy->is_object() && str(*quickCopy, "id") == bookId ? quickCopy
                                                                                                      : nullptr;
            std::int64_t mark = asInt64(metaIn("saved:" + std::string(bookId)).value_or(0));
            out.choice = chooseStartCopy(quick, stored ? &*stored : nullptr, mark);
            if (out.choice.keepQuickAsVersion) {
                Json lost = *quick;
                lost.erase("quickBase");
                addVersionIn(lost, REASON_CLOSED_TAB, json::stringify(lost));
            }
            std::optional<Json> chosen;
            if (out.choice.source == StartChoice::Source::Quick) chosen = *quick;
            else if (out.choice.source == StartChoice::Source::Stored) chosen = std::move(stored);
            if (chosen) {
                chosen->erase("quickBase");
                out.book = migrate(std::move(*chosen));
                if (!out.book) out.choice.source = StartChoice::Source::None;
            }
        }
        transaction.commit();
        return out;
    });
}

Result<std::pair<Json, VersionClock>> Store::bookOpened(Json book) {
    if (!book.is_object()) return fail(UNREADABLE_BOOK);
    return guarded([&]() -> Result<std::pair<Json, VersionClock>> {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        std::string id = ensureBookId(book);
        // A window that opens a book removed from the library meanwhile keeps
        // it whole: a library entry is never listed without its book.
        if (!bookTextIn(id)) putBookTextIn(id, json::stringify(book));
        touchIndexIn(book, true);
        // Opening the same unchanged book again adds no version.
        snapshotIn(book, REASON_OPENED, true);
        transaction.commit();
        VersionClock clock;
        clock.lastAt = now();
        return std::pair<Json, VersionClock>{std::move(book), clock};
    });
}

}  // namespace orvelle::model
