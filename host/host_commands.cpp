// The host's commands in the shared command table: argument reading and
// answers only; what each command does lives with its state.
#include <utility>

#include "host/amazon_fetch.h"
#include "host/host.h"
#include "host/links.h"
#include "host/menus.h"
#include "host/speech.h"

namespace orvelle::host {
namespace {

using commands::Bytes;
using commands::Reply;
using commands::Request;
using commands::Thread;
using json::Json;

// Reads the caller label from the header the adapter sets. A missing or empty value falls back to
// the library window's label, so a request with no caller acts on the library window.
std::string callerOf(const Request& request) {
    auto it = request.headers.find(std::string(CALLER_HEADER));
    return it == request.headers.end() || it->second.empty() ? std::string(LIBRARY_LABEL) : it->second;
}

// A required argument of one JSON kind. A wrong kind throws from get<>, which
// the table turns into its own sentence for arguments it can't use.
Result<std::string> text(const Request& request, std::string_view name) {
    // requireArg's failure is passed on unchanged; on success *arg points at the JSON value, and
    // only a JSON string converts.
    auto arg = commands::requireArg(request, name);
    if (!arg) return fail(arg.error());
    return (*arg)->get<std::string>();
}

// Every element must be a JSON string or get<> throws; order is kept, and an empty list gives an
// empty vector.
std::vector<std::string> textList(const Json& list) {
    std::vector<std::string> out;
    for (const Json& item : list) out.push_back(item.get<std::string>());
    return out;
}

Result<Reply> answer(Json value) { return Reply(std::move(value)); }

// Turns a Status into an answer: a failure's sentence passes through unchanged, and success
// answers JSON null, the shape the page gets from commands with nothing to return.
Result<Reply> answer(const Status& status) {
    if (!status) return fail(status.error());
    return Reply(Json(nullptr));
}

// Each command captures references to the Host's state, so the Host must outlive every use of
// these commands. Thread::Window runs a command at once on the main loop, and Thread::Pool runs it
// on the task pool.
void addFileCommands(commands::Registry& registry, Host& host) {
    BookFiles& files = host.files();
    // The answer is raw bytes, not JSON, which the scheme sends back as a bytes reply.
    registry.add("ov_read", Thread::Pool, [&files](const Request& r) -> Result<Reply> {
        auto path = text(r, "path");
        if (!path) return fail(path.error());
        auto bytes = files.read(*path);
        if (!bytes) return fail(bytes.error());
        return Reply(std::move(*bytes));
    });
    registry.add("ov_write", Thread::Pool, [&files](const Request& r) -> Result<Reply> {
        // Takes no named arguments here: the whole request body and every header go to
        // BookFiles::write, and the record it returns is the answer.
        auto written = files.write(r.body, r.headers);
        if (!written) return fail(written.error());
        return answer(std::move(*written));
    });
    registry.add("ov_stamp", Thread::Window, [&files](const Request& r) -> Result<Reply> {
        auto path = text(r, "path");
        if (!path) return fail(path.error());
        auto stamp = files.stamp(*path);
        if (!stamp) return fail(stamp.error());
        // stamp gives an optional inside a Result. A failure fails the command, an empty optional
        // answers null, and a present value answers that value.
        return answer(*stamp ? Json(**stamp) : Json(nullptr));
    });
    registry.add("ov_exists", Thread::Window, [&files](const Request& r) -> Result<Reply> {
        auto path = text(r, "path");
        if (!path) return fail(path.error());
        return answer(Json(files.exists(*path)));
    });
    registry.add("ov_new_path", Thread::Window, [&files](const Request& r) -> Result<Reply> {
        auto title = text(r, "title");
        if (!title) return fail(title.error());
        auto path = files.newPath(*title);
        if (!path) return fail(path.error());
        return answer(Json(*path));
    });
    registry.add("ov_move_book", Thread::Pool, [&files](const Request& r) -> Result<Reply> {
        auto path = text(r, "path");
        if (!path) return fail(path.error());
        auto moved = files.moveBook(*path);
        if (!moved) return fail(moved.error());
        return answer(Json(*moved));
    });
    registry.add("ov_reveal", Thread::Window, [&files](const Request& r) -> Result<Reply> {
        auto path = text(r, "path");
        if (!path) return fail(path.error());
        return answer(files.reveal(*path));
    });
    // Marked Pool like the other pickers, so it runs off the main loop. An empty optional answers
    // null; otherwise the paths come back as a JSON list in the order given.
    registry.add("ov_pick_open", Thread::Pool, [&files](const Request&) -> Result<Reply> {
        auto picked = files.pickOpen();
        if (!picked) return fail(picked.error());
        if (!*picked) return answer(Json(nullptr));
        Json list = Json::array();
        for (const std::string& path : **picked) list.push_back(path);
        return answer(std::move(list));
    });
    registry.add("ov_pick_save", Thread::Pool, [&files](const Request& r) -> Result<Reply> {
        auto name = text(r, "name");
        if (!name) return fail(name.error());
        std::optional<std::string> folder;
        // folder is optional: when absent it stays empty, but when present it must be a string or
        // get<> throws.
        if (const Json* f = optionalArg(r, "folder")) folder = f->get<std::string>();
        auto picked = files.pickSave(*name, folder);
        if (!picked) return fail(picked.error());
        return answer(*picked ? Json(**picked) : Json(nullptr));
    });
    registry.add("ov_pick_folder", Thread::Pool, [&files](const Request&) -> Result<Reply> {
        auto scan = files.pickFolder();
        if (!scan) return fail(scan.error());
        return answer(std::move(*scan));
    });
    // Answers the paths handed to queueOpened, such as books named on the command line at
    // start-up, as a JSON list.
    registry.add("ov_take_opened", Thread::Window, [&host](const Request&) -> Result<Reply> {
        Json list = Json::array();
        for (const std::string& path : host.chosenFiles().takeOpened()) list.push_back(path);
        return answer(std::move(list));
    });
}

void addBackupAndFolderCommands(commands::Registry& registry, Host& host) {
    registry.add("ov_trash", Thread::Pool, [&host](const Request& r) -> Result<Reply> {
        auto paths = commands::requireArg(r, "paths");
        if (!paths) return fail(paths.error());
        // Every entry of "paths" must be a string before any file is moved, because textList runs
        // first; moveToTrash's result is the answer.
        auto moved = host.backups().moveToTrash(textList(**paths));
        if (!moved) return fail(moved.error());
        return answer(Json(*moved));
    });
    registry.add("ov_backups", Thread::Pool, [&host](const Request& r) -> Result<Reply> {
        auto books = commands::requireArg(r, "books");
        if (!books) return fail(books.error());
        return answer(host.backups().folders(textList(**books)));
    });
    registry.add("ov_books_folder", Thread::Window,
                 [&host](const Request&) -> Result<Reply> { return answer(host.booksFolder().record()); });
    registry.add("ov_choose_books_folder", Thread::Pool, [&host](const Request& r) -> Result<Reply> {
        auto reset = commands::requireArg(r, "reset");
        if (!reset) return fail(reset.error());
        // "reset" is required and must be a JSON boolean. It goes with the platform's dialogs to
        // BooksFolder::choose, and the record returned is the answer.
        auto chosen = host.booksFolder().choose((*reset)->get<bool>(), host.platform().dialogs);
        if (!chosen) return fail(chosen.error());
        return answer(std::move(*chosen));
    });
    registry.add("ov_folder", Thread::Window,
                 [&host](const Request&) -> Result<Reply> { return answer(Json(host.booksFolder().current())); });
}

void addWindowCommands(commands::Registry& registry, Host& host) {
    WindowManager& windows = host.windows();
    // label and setup are required text and title is optional. focus defaults to true, so
    // openBookWindow is asked to focus unless the page sends focus: false.
    registry.add("ov_open_window", Thread::Pool, [&windows](const Request& r) -> Result<Reply> {
        auto label = text(r, "label");
        if (!label) return fail(label.error());
        auto setup = text(r, "setup");
        if (!setup) return fail(setup.error());
        std::optional<std::string> title;
        if (const Json* t = optionalArg(r, "title")) title = t->get<std::string>();
        bool focus = true;
        if (const Json* f = optionalArg(r, "focus")) focus = f->get<bool>();
        return answer(windows.openBookWindow(*label, *setup, title, focus));
    });
    registry.add("ov_focus_window", Thread::Window, [&windows](const Request& r) -> Result<Reply> {
        auto label = text(r, "label");
        if (!label) return fail(label.error());
        return answer(Json(windows.focusWindow(*label)));
    });
    registry.add("ov_window_title", Thread::Window, [&windows](const Request& r) -> Result<Reply> {
        auto title = text(r, "title");
        if (!title) return fail(title.error());
        // The window is always the caller's, taken from callerOf, never one named by an argument.
        windows.setTitle(callerOf(r), *title);
        return answer(Json(nullptr));
    });
    registry.add("ov_window_ready", Thread::Window, [&windows](const Request& r) -> Result<Reply> {
        windows.windowReady(callerOf(r));
        return answer(Json(nullptr));
    });
    registry.add("ov_window_labels", Thread::Window, [&windows](const Request&) -> Result<Reply> {
        Json list = Json::array();
        for (const std::string& label : windows.labels()) list.push_back(label);
        return answer(std::move(list));
    });
    registry.add("ov_close_ready", Thread::Window, [&windows](const Request& r) -> Result<Reply> {
        windows.closeReady(callerOf(r));
        return answer(Json(nullptr));
    });
    registry.add("ov_set_zoom", Thread::Window, [&windows](const Request& r) -> Result<Reply> {
        auto scale = commands::requireArg(r, "scale");
        if (!scale) return fail(scale.error());
        // A scale that isn't a number fails here with a sentence and never reaches get<double>.
        if (!(*scale)->is_number()) return fail("The command “ov_set_zoom” got arguments it can’t use.");
        windows.setZoom(callerOf(r), (*scale)->get<double>());
        return answer(Json(nullptr));
    });
    registry.add("ov_full_screen", Thread::Window, [&windows](const Request& r) -> Result<Reply> {
        std::optional<bool> on;
        if (const Json* o = optionalArg(r, "on")) on = o->get<bool>();
        // With no "on" argument, fullScreen gets an empty optional. An empty result answers null;
        // otherwise the answer is the state returned.
        auto state = windows.fullScreen(callerOf(r), on);
        return answer(state ? Json(*state) : Json(nullptr));
    });
    registry.add("ov_set_menu", Thread::Window, [](const Request& r) -> Result<Reply> {
        auto menus = commands::requireArg(r, "menus");
        if (!menus) return fail(menus.error());
        // The records are still checked, so a malformed menu fails with checkMenus' sentence,
        // while a valid one answers false.
        if (auto checked = checkMenus(**menus); !checked) return fail(checked.error());
        // The page keeps its own in-window menu bar on this desktop.
        return answer(Json(false));
    });
    registry.add("ov_open_link", Thread::Window, [&host](const Request& r) -> Result<Reply> {
        auto url = text(r, "url");
        if (!url) return fail(url.error());
        // Only addresses that isOpenableLink accepts reach the launcher; anything else fails
        // before any program is started.
        if (!isOpenableLink(*url)) return fail("That isn’t a web address.");
        return answer(host.platform().launcher.open(*url));
    });
}

}  // namespace

void addUpdateCommands(commands::Registry& registry, Host& host) {
    Updater& updater = host.updater();
    // "auto" is required and must be a JSON boolean, passed to check as it is; the record that
    // check returns is the answer.
    registry.add("ov_update_check", Thread::Pool, [&updater](const Request& r) -> Result<Reply> {
        auto automatic = commands::requireArg(r, "auto");
        if (!automatic) return fail(automatic.error());
        auto record = updater.check((*automatic)->get<bool>());
        if (!record) return fail(record.error());
        return answer(std::move(*record));
    });
    registry.add("ov_update_download", Thread::Pool, [&updater](const Request&) -> Result<Reply> {
        // download's Status becomes the answer: null on success, its sentence on failure.
        return answer(updater.download());
    });
    registry.add("ov_update_restart", Thread::Window, [&host, &updater](const Request&) -> Result<Reply> {
        // Refused until hasDownloaded() is true. Otherwise quit leads to the before-exit hook that
        // the Host constructor set to installAtExit.
        if (!updater.hasDownloaded()) return fail("The update hasn’t finished downloading.");
        // Exactly the quit of closing the library window: every book is saved
        // first, and the final exit installs.
        host.windows().quit();
        return answer(Json(nullptr));
    });
    registry.add("ov_update_failed", Thread::Window, [&updater](const Request&) -> Result<Reply> {
        // Answers null when the updater has no failure text to give, otherwise that text.
        auto text = updater.takeFailure();
        return answer(text ? Json(*text) : Json(nullptr));
    });
}

// Adds the groups to one table in this order. The Speech object is made on the first call and kept
// for the rest of the program.
void registerHostCommands(commands::Registry& registry, Host& host) {
    addFileCommands(registry, host);
    addBackupAndFolderCommands(registry, host);
    addWindowCommands(registry, host);
    addUpdateCommands(registry, host);
    addAmazonCommands(registry);
    static Speech speech;  // holds no state between requests
    addSpeechCommands(registry, speech);
}

}  // namespace orvelle::host
