// Fonts the author added, with their files, in the store.
#include "core/model/store_internal.h"
#include "core/model/util.h"

namespace orvelle::model {

namespace {

// Returned before the store's lock is taken and before any transaction begins, so a record with a
// missing or empty "id" writes nothing.
constexpr const char* NO_FONT_ID = "That font has no name Orvelle can keep it under.";

}  // namespace

// Font records come back in insertion order. Rows whose text does not parse, or parses to
// something other than a JSON object, are skipped rather than failing the whole list.
Result<Json> Store::userFonts() {
    return guarded([&]() -> Result<Json> {
        db::Statement read(connection_->handle(), "SELECT record FROM user_fonts ORDER BY rowid");
        Json list = Json::array();
        while (read.step())
            if (auto record = parseStored(read.text(0)); record && record->is_object()) list.push_back(std::move(*record));
        return list;
    });
}

// An empty optional inside a successful result means no file is stored for that font and variant;
// SQLite failures come back as a failed result instead. The bytes come back through text(), which
// returns blob columns unchanged.
Result<std::optional<std::string>> Store::userFontFile(std::string_view id, std::string_view variant) {
    return guarded([&]() -> Result<std::optional<std::string>> {
        db::Statement read(connection_->handle(), "SELECT data FROM user_font_files WHERE font_id = ? AND variant = ?");
        read.bind(1, id).bind(2, variant);
        if (!read.step()) return std::optional<std::string>();
        return std::optional<std::string>(read.text(0));
    });
}

Result<std::vector<UserFont>> Store::loadUserFonts(const std::vector<std::string>& ids) {
    return guarded([&]() -> Result<std::vector<UserFont>> {
        // A deferred transaction makes every record and file row below come from the same snapshot
        // of the database.
        db::Transaction transaction(*connection_, db::Transaction::Kind::Read);
        std::vector<UserFont> fonts;
        for (const std::string& id : ids) {
            db::Statement record(connection_->handle(), "SELECT record FROM user_fonts WHERE id = ?");
            record.bind(1, id);
            // Ids with no stored record are skipped. The result follows the order of `ids`, so a
            // repeated id appears twice.
            if (!record.step()) continue;
            auto parsed = parseStored(record.text(0));
            UserFont font;
            font.id = id;
            // An unreadable record still yields a font, with an empty name and category, as long
            // as it has files.
            font.name = parsed ? str(*parsed, "name") : "";
            font.cat = parsed ? str(*parsed, "cat") : "";
            db::Statement files(connection_->handle(), "SELECT variant, data FROM user_font_files WHERE font_id = ?");
            files.bind(1, id);
            while (files.step()) font.files.emplace(files.text(0), files.text(1));
            // A font with no file rows is left out even when its record exists.
            if (!font.files.empty()) fonts.push_back(std::move(font));
        }
        return fonts;
    });
}

// Both callers run this inside a write transaction. The upsert updates the existing row in place,
// so the font keeps its rowid and its position in userFonts().
void Store::saveUserFontIn(const std::string& id, const Json& record, const std::map<std::string, std::string>& files) {
    db::Statement put(connection_->handle(),
                      "INSERT INTO user_fonts (id, record) VALUES (?, ?) "
                      "ON CONFLICT (id) DO UPDATE SET record = excluded.record");
    put.bind(1, id).bind(2, json::stringify(record)).run();
    // Clearing before inserting replaces the whole file set: variants missing from `files` are
    // gone afterwards, and an empty map leaves a record with no files.
    db::Statement clear(connection_->handle(), "DELETE FROM user_font_files WHERE font_id = ?");
    clear.bind(1, id).run();
    for (const auto& [variant, bytes] : files) {
        db::Statement file(connection_->handle(), "INSERT INTO user_font_files (font_id, variant, data) VALUES (?, ?, ?)");
        file.bind(1, id).bind(2, variant).bindBlob(3, bytes).run();
    }
}

Status Store::saveUserFont(const Json& record, const std::map<std::string, std::string>& files) {
    std::string id = str(record, "id");
    if (id.empty()) return fail(NO_FONT_ID);
    return guarded([&]() -> Status {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        saveUserFontIn(id, record, files);
        transaction.commit();
        return ok();
    });
}

// The files go too, through the ON DELETE CASCADE on user_font_files, which works because
// Connection turns foreign keys on. An unknown id still succeeds.
Status Store::removeUserFont(std::string_view id) {
    return guarded([&]() -> Status {
        db::Statement remove(connection_->handle(), "DELETE FROM user_fonts WHERE id = ?");
        remove.bind(1, id).run();
        return ok();
    });
}

Result<Json> Store::installBackupFonts(const Json& userFonts) {
    return guarded([&]() -> Result<Json> {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        // Existence is checked inside this same write transaction, so no other process can add a
        // font between this check and the save.
        auto loaded = [&](std::string_view id) {
            db::Statement exists(connection_->handle(), "SELECT 1 FROM user_fonts WHERE id = ?");
            exists.bind(1, id);
            return exists.step();
        };
        Json installed = Json::array();
        // Each font gets a fresh record marked "fromBackup" and stamped with the current time. The
        // returned array holds exactly the records written. A failure part-way rolls back all of
        // them.
        for (const UserFont& font : backupFontsToInstall(userFonts, loaded)) {
            Json record = Json::object();
            record["id"] = font.id;
            record["name"] = font.name;
            record["cat"] = font.cat;
            record["addedAt"] = now();
            record["fromBackup"] = true;
            saveUserFontIn(font.id, record, font.files);
            installed.push_back(std::move(record));
        }
        transaction.commit();
        return installed;
    });
}

}  // namespace orvelle::model
