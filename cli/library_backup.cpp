// orvelle backup-library and orvelle restore-library: the whole library of
// this computer into one archive, and such an archive into the library.
#include <iostream>

#include "cli/cli.h"
#include "core/model/library_backup.h"
#include "core/model/store.h"

namespace orvelle::cli {

namespace {

// Printed and answered with exit status 0 when --help or -h is met, but options are read left to
// right, so an unknown option placed before --help is reported first with EXIT_USAGE.
const char* const BACKUP_HELP =
    "Usage: orvelle backup-library [-o FILE.zip]\n"
    "\n"
    "Writes every book of the library on this computer, with the author profiles\n"
    "and the fonts the books use, into one archive: FILE.zip, or\n"
    "Orvelle-Library-YEAR-MONTH-DAY.zip in the current folder.\n";

// Printed the same way as BACKUP_HELP: --help counts only if no earlier argument has already been
// rejected.
const char* const RESTORE_HELP =
    "Usage: orvelle restore-library FILE.zip [--replace | --keep-both]\n"
    "\n"
    "Brings every book and new author profile of a library backup into the\n"
    "library on this computer. A book that is already there (same title, author,\n"
    "language and edition) stays as it is, unless\n"
    "  --replace     the backup's copy replaces it (the library's text is kept in\n"
    "                its version history first)\n"
    "  --keep-both   the backup's copy is added beside it, named \"TITLE (2)\"\n";

// Picks the noun by count: 1 gives "1 book", while 0 and 3 give "0 books" and "3 books".
std::string books(int n) { return std::to_string(n) + (n == 1 ? " book" : " books"); }

// Both commands call this only after their arguments have passed, so a usage error never opens the
// library store.
Result<std::unique_ptr<model::Store>> openStore() { return model::Store::open(model::defaultStorePath()); }

}  // namespace

int runBackupLibrary(const std::vector<std::string>& args) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << BACKUP_HELP;
            return 0;
        }
        if (args[i] == "-o" || args[i] == "--out") {
            // An -o at the end has no file to take. Otherwise the next argument is taken as the
            // file name whatever it looks like, and a later -o overrides an earlier one.
            if (i + 1 >= args.size()) return complain(args[i] + " needs a file name.", EXIT_USAGE);
            out = args[++i];
        } else {
            return complain("orvelle backup-library has no option “" + args[i] + "”; run orvelle backup-library --help.",
                            EXIT_USAGE);
        }
    }
    auto store = openStore();
    if (!store) return complain(store.error(), EXIT_FAILED);
    // The archive is built in memory before any file is written, so a failure here leaves nothing
    // on disk.
    auto backup = model::writeLibraryBackup(**store);
    if (!backup) return complain(backup.error(), EXIT_FAILED);
    // With no -o, or an empty one, the archive takes the name the backup chose.
    if (out.empty()) out = backup->fileName;
    if (auto written = writeFileAtomic(out, backup->bytes); !written) return complain(written.error(), EXIT_FAILED);
    std::cout << "Saved " << books(backup->books) << " in " << out;
    // Shown only when some books couldn't be read, e.g. "Saved 3 books in X.zip (1 couldn’t be
    // read)."
    if (backup->unreadable) std::cout << " (" << backup->unreadable << " couldn’t be read)";
    // The pronoun follows the count: one book gives "it", any other count gives "them".
    std::cout << ". On another computer, bring " << (backup->books == 1 ? "it" : "them")
              << " in with orvelle restore-library.\n";
    return 0;
}

int runRestoreLibrary(const std::vector<std::string>& args) {
    std::string path;
    // With no flag, a book already in the library is kept and the backup's copy is left out.
    model::Duplicates duplicates = model::Duplicates::KeepLibrary;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << RESTORE_HELP;
            return 0;
        }
        // When both --replace and --keep-both are given, the last one wins.
        if (a == "--replace") duplicates = model::Duplicates::Replace;
        else if (a == "--keep-both") duplicates = model::Duplicates::KeepBoth;
        else if (a.size() > 1 && a[0] == '-')
            return complain("orvelle restore-library has no option “" + a + "”; run orvelle restore-library --help.",
                            EXIT_USAGE);
        else if (path.empty()) path = a;
        else return complain("orvelle restore-library reads one backup at a time.", EXIT_USAGE);
    }
    if (path.empty()) return complain("Name the library backup to restore; run orvelle restore-library --help.", EXIT_USAGE);
    auto bytes = readFile(path);
    // An unreadable backup is reported as a usage error, and it is read before the store is
    // opened.
    if (!bytes) return complain("Orvelle couldn’t read “" + path + "”.", EXIT_USAGE);
    auto store = openStore();
    if (!store) return complain(store.error(), EXIT_FAILED);
    auto report = model::restoreLibraryBackup(**store, std::move(*bytes), duplicates);
    if (!report) return complain(report.error(), EXIT_FAILED);

    // Counts books that were added or replaced. Books that kept the library's copy are listed but
    // not counted.
    int added = 0;
    for (const model::ImportOutcome& book : report->books) {
        // A book with an empty title is shown as “Untitled”.
        std::string title = "“" + (book.title.empty() ? std::string("Untitled") : book.title) + "”";
        switch (book.kind) {
            case model::ImportOutcome::Kind::Added:
                ++added;
                std::cout << "Added " << title << "\n";
                break;
            case model::ImportOutcome::Kind::Replaced:
                ++added;
                std::cout << "Replaced " << title << "; the library’s copy is in its version history\n";
                break;
            case model::ImportOutcome::Kind::KeptLibrary:
                std::cout << "Kept the one in the Library: " << title << "\n";
                break;
        }
    }
    // Failure messages go to standard error after the per-book lines, so standard output holds
    // only the report.
    for (const std::string& failure : report->failed) std::cerr << failure << "\n";
    std::cout << "Added " << books(added) << " to your Library";
    // Author profiles are mentioned only when at least one was added.
    if (report->profilesAdded) std::cout << ", and " << report->profilesAdded << (report->profilesAdded == 1 ? " author" : " authors");
    std::cout << ".\n";
    // Any failed book makes the run exit with EXIT_FAILED, even though the other books stay added.
    return report->failed.empty() ? 0 : EXIT_FAILED;
}

}  // namespace orvelle::cli
