// Commands over book files and library backups. Book files travel as raw
// bytes both ways (pictures and fonts make them large); what the page needs to
// say about them comes back as JSON.
#include "core/base/text.h"
#include "core/commands/engine.h"
#include "core/model/book_file.h"
#include "core/model/library_backup.h"
#include "core/model/store.h"
#include "core/model/util.h"

namespace orvelle::commands {

namespace {

using json::Json;


// The user fonts a book names, from the store. A store that can't be opened
// leaves them out, as the page does with fonts whose data isn't loaded.
std::vector<model::UserFont> fontsFor(const Json& book) {
    auto store = model::sharedStore();
    if (!store) return {};
    auto fonts = (*store)->loadUserFonts(model::fontsUsedBy(book));
    return fonts ? std::move(*fonts) : std::vector<model::UserFont>{};
}

// The path a book file was read from, when the page passes it in the header
// "x-path" (percent-encoded, as for ov_write): a damaged file is then named,
// and its backup copies pointed to.
std::string pathHeader(const Request& request) {
    auto it = request.headers.find("x-path");
    if (it == request.headers.end()) return {};
    const std::string& raw = it->second;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && hex(raw[i + 1]) >= 0 && hex(raw[i + 2]) >= 0) {
            out += static_cast<char>(hex(raw[i + 1]) * 16 + hex(raw[i + 2]));
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return text::toValidUtf8(out);
}

model::Duplicates duplicatesArg(const Request& request) {
    std::string choice = model::str(request.args, "duplicates");
    if (choice == "replace") return model::Duplicates::Replace;
    if (choice == "both") return model::Duplicates::KeepBoth;
    return model::Duplicates::KeepLibrary;
}

Json outcomeJson(const model::ImportOutcome& outcome) {
    const char* kind = outcome.kind == model::ImportOutcome::Kind::Added      ? "added"
                       : outcome.kind == model::ImportOutcome::Kind::Replaced ? "replaced"
                                                                               : "kept";
    return {{"kind", kind}, {"id", outcome.id}, {"title", outcome.title}};
}

Json backupJson(const model::LibraryBackup& backup) {
    return {{"fileName", backup.fileName}, {"books", backup.books}, {"unreadable", backup.unreadable}};
}

}  // namespace

void registerBookFileCommands(Registry& r) {
    // The open book as a book file, with the user fonts it uses.
    r.add("ov_pack_book", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto bytes = model::packBook(*book, fontsFor(*book));
        if (!bytes) return fail(bytes.error());
        return Reply(Bytes{std::move(*bytes), "application/zip"});
    });
    // unpackBook as the page knows it: the record not yet migrated, with
    // `userFonts` when the file carries fonts. Header "x-path": the file's
    // path, for the sentence about a damaged file.
    r.add("ov_unpack_book", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = model::unpackBook(request.body, pathHeader(request));
        if (!book) return fail(book.error());
        return Reply(std::move(*book));
    });
    // What every caller of unpackBook does next, in one step: migrated, its
    // fonts installed, the transient field gone. Header "x-path" as above.
    r.add("ov_open_book_file", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto file = model::readBookFile(request.body, pathHeader(request));
        if (!file) return fail(file.error());
        Json fonts = Json::array();
        if (!file->userFonts.empty()) {
            auto store = model::sharedStore();
            if (!store) return fail(store.error());
            auto installed = (*store)->installBackupFonts(file->userFonts);
            if (!installed) return fail(installed.error());
            fonts = std::move(*installed);
        }
        return Reply(Json{{"book", std::move(file->book)}, {"fonts", std::move(fonts)}});
    });
    r.add("ov_install_backup_fonts", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto fonts = requireArg(request, "userFonts");
        if (!fonts) return fail(fonts.error());
        auto store = model::sharedStore();
        if (!store) return fail(store.error());
        auto installed = (*store)->installBackupFonts(**fonts);
        if (!installed) return fail(installed.error());
        return Reply(std::move(*installed));
    });

    // "Back Up All Books…": the archive's bytes, and apart from them the name
    // to offer and the counts for the message.
    r.add("ov_backup_library", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto store = model::sharedStore();
        if (!store) return fail(store.error());
        auto backup = model::writeLibraryBackup(**store, optionalArg(request, "book"));
        if (!backup) return fail(backup.error());
        return Reply(Bytes{std::move(backup->bytes), "application/zip"});
    });
    r.add("ov_backup_library_info", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto store = model::sharedStore();
        if (!store) return fail(store.error());
        auto plan = model::planLibraryBackup(**store, optionalArg(request, "book"));
        if (!plan) return fail(plan.error());
        return Reply(backupJson(*plan));
    });
    // A library backup's books (migrated, fonts not yet installed) and
    // profiles, for an import that asks about each duplicate.
    r.add("ov_read_library_backup", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto contents = model::readLibraryBackup(request.body);
        if (!contents) return fail(contents.error());
        Json books = Json::array();
        Json failed = Json::array();
        for (model::BackupEntry& entry : contents->books) {
            auto file = model::readBookFile(std::move(entry.bytes));
            if (!file) {
                failed.push_back(entry.name + " couldn’t be read.");
                continue;
            }
            books.push_back({{"name", entry.name}, {"book", std::move(file->book)}, {"userFonts", std::move(file->userFonts)}});
        }
        return Reply(Json{{"profiles", std::move(contents->profiles)}, {"books", std::move(books)}, {"failed", std::move(failed)}});
    });
    // The whole backup into the library, with one answer for every duplicate:
    // "keep" (the library's copy, the default), "replace" or "both".
    r.add("ov_restore_library", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto store = model::sharedStore();
        if (!store) return fail(store.error());
        auto report = model::restoreLibraryBackup(**store, request.body, duplicatesArg(request));
        if (!report) return fail(report.error());
        Json books = Json::array();
        for (const model::ImportOutcome& outcome : report->books) books.push_back(outcomeJson(outcome));
        return Reply(Json{{"books", std::move(books)}, {"failed", report->failed}, {"profilesAdded", report->profilesAdded}});
    });
    // One migrated book into the library, after the page asked about a
    // duplicate (`duplicates` as above); `fileName` is the name it came under.
    r.add("ov_import_book", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto store = model::sharedStore();
        if (!store) return fail(store.error());
        auto outcome = (*store)->importBook(std::move(*book), model::str(request.args, "fileName"), duplicatesArg(request));
        if (!outcome) return fail(outcome.error());
        return Reply(outcomeJson(*outcome));
    });
    r.add("ov_find_duplicate", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto store = model::sharedStore();
        if (!store) return fail(store.error());
        auto twin = (*store)->findDuplicate(*book);
        if (!twin) return fail(twin.error());
        return Reply(*twin ? **twin : Json(nullptr));
    });
    r.add("ov_guess_edition_label", Thread::Window, [](const Request& request) -> Result<Reply> {
        return Reply(Json(model::guessEditionLabel(model::str(request.args, "fileName"), model::str(request.args, "subtitle"))));
    });
}

}  // namespace orvelle::commands
