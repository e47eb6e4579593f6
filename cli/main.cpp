// orvelle: the engine's jobs without a window, on the same command table as
// the desktop app.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "host/config.h"

namespace orvelle::cli {
// cli/serve.cpp: the loopback web adapter.
int runServe(const std::vector<std::string>& args);
// cli/css.cpp: a book's stylesheet.
int runCss(const std::vector<std::string>& args);
// cli/render.cpp: a book's reader markup.
int runRender(const std::vector<std::string>& args);
// cli/preview.cpp: pages of drawing operations as a PDF or a picture.
int runPdfOps(const std::vector<std::string>& args);
// cli/print_preview.cpp: one page of a book's print layout as a picture.
int runPreview(const std::vector<std::string>& args);
// cli/import.cpp: manuscripts as book files.
int runImport(const std::vector<std::string>& args);
// cli/generate.cpp: a book's ebooks for the chosen stores.
int runGenerate(const std::vector<std::string>& args);
// cli/narrator.cpp: a book's narrator script for its audiobook.
int runNarrator(const std::vector<std::string>& args);
// cli/cover.cpp: a book's full-wrap print cover or its template.
int runCover(const std::vector<std::string>& args);
// cli/spell.cpp: the doubtful words of a book.
int runSpell(const std::vector<std::string>& args);
// cli/health.cpp: the Manuscript Health Check of a book.
int runHealth(const std::vector<std::string>& args);
// cli/check_publish.cpp: the publishing checklist.
int runCheckPublish(const std::vector<std::string>& args);
// cli/check.cpp and cli/reimport.cpp: the import check, and re-import.
int runCheck(const std::vector<std::string>& args);
int runReimport(const std::vector<std::string>& args);
}  // namespace orvelle::cli

namespace {

const char* const USAGE =
    "Usage: orvelle COMMAND [OPTIONS]\n"
    "\n"
    "Orvelle writes and formats books. Commands:\n"
    "  call NAME [ARGS.json | -] [--out FILE]   run one command of the command table\n"
    "  sample [-o FILE]                         write the sample book\n"
    "  info FILE [--json]                       show a book's title, author and elements\n"
    "  backup-library [-o FILE.zip]             write every book of the library into one archive\n"
    "  restore-library FILE.zip                 bring a library backup into the library\n"
    "  import FILE... [-o OUT | -d DIR]         make book files of manuscripts\n"
    "  serve [--port N] [--open]                serve the app to a browser on this computer\n"
    "  css BOOK [--platform P] [-o FILE]        print the stylesheet of a book's ebooks\n"
    "  render BOOK [--element ID] [--platform P] print a book's reader markup\n"
    "  pdf-ops PAGES.json -o OUT.pdf|OUT.png    write pages of drawing operations as a PDF or a picture\n"
    "  generate BOOK... [--platform P ...] [--print] [--cover] [--docx] [-o DIR]\n"
    "                                           write books' EPUBs for each store, print PDFs, Word files\n"
    "  preview BOOK --page N -o PAGE.png        write one page of a book's print layout as a picture\n"
    "  narrator BOOK -o FILE.docx               write a book's narrator script for its audiobook\n"
    "  cover BOOK [--template] [--png|--pdf] [-o FILE]\n"
    "                                           write a book's full-wrap print cover, or its template\n"
    "  spell BOOK [--json]                      list the words of a book its spelling check doubts\n"
    "  health BOOK [--json]                     check a manuscript's health: repeats, long sentences, adverbs\n"
    "  check-publish BOOK [--json]              list what to fix before publishing (exit 1 when any)\n"
    "  check BOOK [--chats] [--json]            list what may need a look after an import\n"
    "  reimport BOOK MANUSCRIPT -o OUT          replace a book's chapters with a newer manuscript\n"
    "\n"
    "  --version                                print the version\n"
    "Run 'orvelle COMMAND --help' for the options of a command.\n";

// The subcommand args[0] names, run with the rest.
int run(std::vector<std::string> args) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(USAGE, args.empty() ? stderr : stdout);
        return args.empty() ? orvelle::cli::EXIT_USAGE : 0;
    }
    if (args[0] == "--version") {
        std::printf("orvelle %s\n", std::string(orvelle::host::APP_VERSION).c_str());
        return 0;
    }
    std::string command = args[0];
    args.erase(args.begin());
    if (command == "call") return orvelle::cli::runCall(args);
    if (command == "sample") return orvelle::cli::runSample(args);
    if (command == "info") return orvelle::cli::runInfo(args);
    if (command == "backup-library") return orvelle::cli::runBackupLibrary(args);
    if (command == "restore-library") return orvelle::cli::runRestoreLibrary(args);
    if (command == "import") return orvelle::cli::runImport(args);
    if (command == "serve") return orvelle::cli::runServe(args);
    if (command == "css") return orvelle::cli::runCss(args);
    if (command == "render") return orvelle::cli::runRender(args);
    if (command == "pdf-ops") return orvelle::cli::runPdfOps(args);
    if (command == "generate") return orvelle::cli::runGenerate(args);
    if (command == "preview") return orvelle::cli::runPreview(args);
    if (command == "narrator") return orvelle::cli::runNarrator(args);
    if (command == "cover") return orvelle::cli::runCover(args);
    if (command == "spell") return orvelle::cli::runSpell(args);
    if (command == "health") return orvelle::cli::runHealth(args);
    if (command == "check-publish") return orvelle::cli::runCheckPublish(args);
    if (command == "check") return orvelle::cli::runCheck(args);
    if (command == "reimport") return orvelle::cli::runReimport(args);
    return orvelle::cli::complain("orvelle has no command “" + command + "”; run orvelle --help to see them.",
                                  orvelle::cli::EXIT_USAGE);
}

}  // namespace

int main(int argc, char** argv) {
    // Every subcommand reports its own failures; running out of memory is the
    // one that can strike anywhere, and it gets a sentence, not an abort.
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        return orvelle::cli::complain("Orvelle ran out of memory doing that.", orvelle::cli::EXIT_FAILED);
    } catch (const std::exception&) {
        // A fault no subcommand foresaw still ends in a sentence and an exit
        // status, never an abort that a script can't tell from a crash.
        return orvelle::cli::complain("Orvelle couldn\u2019t finish that: something went wrong reading or writing a file.",
                                      orvelle::cli::EXIT_FAILED);
    }
}
