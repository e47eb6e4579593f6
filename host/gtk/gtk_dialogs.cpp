/*
 * Shows GTK native file choosers for opening, saving and choosing a folder. Each public method
 * passes runOnMain a call of run with a set-up callback that adds its own options and filter. run
 * parents the chooser on the active window, runs it modally and copies out the chosen paths. An
 * empty list means cancelled and becomes an empty optional, never a failure.
 */
#include "host/gtk/gtk_dialogs.h"

#include <gtk/gtk.h>

#include "host/gtk/main_thread.h"

namespace orvelle::host::gtk {
namespace {

// ASCII only, for file-name patterns: bytes outside a–z pass through unchanged.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

void addFilter(GtkFileChooser* chooser, const FileFilter& filter) {
    GtkFileFilter* own = gtk_file_filter_new();
    gtk_file_filter_set_name(own, filter.name.c_str());
    // Patterns match case by case: "Book.ORVELLE" is as much a book as "book.orvelle".
    for (const std::string& extension : filter.extensions) {
        // Two patterns per extension, as given and in capitals: "orvelle" gives "*.orvelle" and
        // "*.ORVELLE".
        gtk_file_filter_add_pattern(own, ("*." + extension).c_str());
        gtk_file_filter_add_pattern(own, ("*." + upper(extension)).c_str());
    }
    gtk_file_chooser_add_filter(chooser, own);
}

GtkWindow* activeWindow() {
    // Keeps the last active toplevel found; with none, the chooser gets no parent. g_list_free
    // frees only the list, not the windows in it.
    GList* all = gtk_window_list_toplevels();
    GtkWindow* active = nullptr;
    for (GList* item = all; item; item = item->next)
        if (gtk_window_is_active(GTK_WINDOW(item->data))) active = GTK_WINDOW(item->data);
    g_list_free(all);
    return active;
}

// Shows a chooser and gives the chosen paths; an empty list when cancelled.
std::vector<std::string> run(GtkFileChooserAction action, const char* title, const char* accept,
                             const std::string& startFolder, const std::function<void(GtkFileChooser*)>& setUp) {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(title, activeWindow(), action, accept, "Cancel");
    auto* chooser = GTK_FILE_CHOOSER(native);
    if (!startFolder.empty()) gtk_file_chooser_set_current_folder(chooser, startFolder.c_str());
    setUp(chooser);
    std::vector<std::string> paths;
    // Any response other than accept, such as closing the chooser, leaves the list empty.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
        GSList* chosen = gtk_file_chooser_get_filenames(chooser);
        for (GSList* item = chosen; item; item = item->next) {
            // Each name is copied into a std::string before its GLib buffer is freed.
            paths.emplace_back(static_cast<char*>(item->data));
            g_free(item->data);
        }
        g_slist_free(chosen);
    }
    // Released whether or not the user accepted.
    g_object_unref(native);
    return paths;
}

}  // namespace

Result<std::optional<std::vector<std::string>>> GtkDialogs::pickOpen(const OpenDialog& dialog) {
    auto paths = runOnMain([&] {
        return run(GTK_FILE_CHOOSER_ACTION_OPEN, "Open", "_Open", dialog.startFolder, [&](GtkFileChooser* chooser) {
            gtk_file_chooser_set_select_multiple(chooser, dialog.multiple);
            addFilter(chooser, dialog.filter);
        });
    });
    // An accept that yields no path is reported like a cancel.
    if (paths.empty()) return std::optional<std::vector<std::string>>();
    return std::optional<std::vector<std::string>>(std::move(paths));
}

Result<std::optional<std::string>> GtkDialogs::pickSave(const SaveDialog& dialog) {
    auto paths = runOnMain([&] {
        return run(GTK_FILE_CHOOSER_ACTION_SAVE, "Save", "_Save", dialog.startFolder, [&](GtkFileChooser* chooser) {
            // GTK asks before replacing an existing file, so a returned path is either new or
            // confirmed by the user.
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            gtk_file_chooser_set_current_name(chooser, dialog.suggestedName.c_str());
            if (dialog.filter) addFilter(chooser, *dialog.filter);
        });
    });
    if (paths.empty()) return std::optional<std::string>();
    // A save chooser gives one path; only the first is used.
    return std::optional<std::string>(paths.front());
}

Result<std::optional<std::string>> GtkDialogs::pickFolder(const FolderDialog& dialog) {
    auto paths = runOnMain([&] {
        return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Choose a folder", "_Choose", dialog.startFolder,
                   [](GtkFileChooser*) {});
    });
    if (paths.empty()) return std::optional<std::string>();
    return std::optional<std::string>(paths.front());
}

}  // namespace orvelle::host::gtk
