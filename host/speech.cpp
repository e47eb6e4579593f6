/*
 * Turns a read-aloud request into a spd-say argument list, runs it through a replaceable runner
 * with a time limit, and registers the three page commands on the pool. Speech holds only the
 * runner. voices, speak and stop each build their arguments and call run_. They map a start
 * failure to the no-speech message and a timeout or nonzero exit to the voice-failed one.
 * runProgram is the default runner: it reads standard output through a pipe with poll until end of
 * file or the deadline, and kills the child on timeout.
 */
#include "host/speech.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sstream>

#include "host/file_paths.h"

extern char** environ;

namespace orvelle::host {
namespace {

using commands::Reply;
using commands::Request;
using commands::Thread;
using json::Json;

// Output past this cap is still read but dropped, so the pipe keeps draining and the program can
// finish.
constexpr std::size_t OUTPUT_CAP = 1024 * 1024;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits on runs of spaces, tabs and line ends. An empty line, or one holding only such
// characters, gives an empty list.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !isSpace(line[i])) ++i;
        if (i > start) out.emplace_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace

// Example: 1.25 gives round(25) = 25, 0.8 gives -20, and 3.0 gives 200, clamped to 100. NaN or
// infinity maps to the normal speed 0.
int serviceRate(double rate) {
    if (!std::isfinite(rate)) return 0;
    double scaled = std::round((rate - 1.0) * 100.0);
    return static_cast<int>(std::clamp(scaled, -100.0, 100.0));
}

// Subtags between hyphens must be 1 to 8 characters long. The first must be at least 2 characters
// and letters only; later subtags may also hold digits. Example: "de-AT" passes, while "e", "1en"
// and "en-" fail.
bool isLanguageTag(std::string_view tag) {
    if (tag.empty() || tag.size() > 35) return false;
    std::size_t part = 0;
    bool first = true;
    for (std::size_t i = 0; i <= tag.size(); ++i) {
        if (i == tag.size() || tag[i] == '-') {
            if (part == 0 || part > 8 || (first && part < 2)) return false;
            first = false;
            part = 0;
            continue;
        }
        char c = tag[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && !first)) return false;
        ++part;
    }
    return true;
}

Result<std::vector<std::string>> speakArguments(const SpeakRequest& request) {
    // Blankness is tested first, so an empty text fails as nothing to read before the length is
    // checked.
    bool blank = std::all_of(request.text.begin(), request.text.end(), isSpace);
    if (blank) return fail("There’s nothing to read.");
    if (request.text.size() > SPEAK_MAX_BYTES) return fail("That paragraph is too long to read aloud.");
    // A NUL inside the text would cut the argument short once it is passed as a C string.
    if (request.text.find('\0') != std::string::npos) return fail("There’s nothing to read.");
    std::vector<std::string> argv{SPEECH_PROGRAM, "--wait", "--rate=" + std::to_string(serviceRate(request.rate))};
    // A malformed tag is left out silently rather than failing the request.
    if (isLanguageTag(request.language)) argv.push_back("--language=" + request.language);
    // The voice is joined to its option, so a name that begins with a hyphen
    // is still only a name.
    if (!request.voice.empty() && request.voice.size() <= 200 &&
        request.voice.find_first_of("\r\n") == std::string::npos)
        argv.push_back("--synthesis-voice=" + request.voice);
    argv.push_back("--");
    argv.push_back(request.text);
    return argv;
}

std::vector<std::string> stopArguments() { return {SPEECH_PROGRAM, "--cancel"}; }

std::vector<std::string> voiceListArguments() { return {SPEECH_PROGRAM, "--list-synthesis-voices"}; }

// The last two words of a line are language and variant; the rest, rejoined with single spaces,
// are the name. Example: "Alan Black en none" gives name "Alan Black", language "en" and an empty
// variant. The heading and lines under three words are skipped.
std::vector<SystemVoice> parseVoiceList(std::string_view listing) {
    std::vector<SystemVoice> out;
    std::istringstream in{std::string(listing)};
    std::string line;
    while (std::getline(in, line)) {
        auto parts = words(line);
        if (parts.size() < 3) continue;
        if (parts[0] == "NAME" && parts[1] == "LANGUAGE") continue;
        SystemVoice voice;
        voice.variant = parts.back();
        voice.language = parts[parts.size() - 2];
        for (std::size_t i = 0; i + 2 < parts.size(); ++i) voice.name += (i ? " " : "") + parts[i];
        if (voice.variant == "none") voice.variant.clear();
        out.push_back(std::move(voice));
    }
    return out;
}

// The rate is clamped to 0.5 to 3.0, so a tiny rate cannot stretch the limit. Example: 1000 bytes
// at rate 1 gives 20000 + 200000 = 220000 ms. The result is capped at 30 minutes.
std::chrono::milliseconds speakLimit(std::size_t textBytes, double rate) {
    double speed = std::isfinite(rate) ? std::clamp(rate, 0.5, 3.0) : 1.0;
    // About 15 characters a second at normal speed; allowed 5 a second.
    double ms = 20000.0 + static_cast<double>(textBytes) * 200.0 / speed;
    return std::chrono::milliseconds(static_cast<long long>(std::min(ms, 30.0 * 60 * 1000)));
}

Result<ProgramRun> runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    if (argv.empty()) return fail("Couldn’t start a program without a name.");
    int pipeEnds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the write end reaches it only through the
    // dup2 onto descriptor 1.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return fail("Couldn’t start " + argv[0] + ": " + systemError(errno) + ".");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent closes its write end right after spawning, so read sees end of file once the
    // child's copy is closed.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (error != 0) {
        ::close(pipeEnds[0]);
        return fail("Couldn’t start " + argv[0] + ": " + systemError(error) + ".");
    }
    ProgramRun run;
    char buffer[4096];
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // On timeout the child is killed, and the waitpid below still reaps it.
        if (left.count() <= 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd wait{pipeEnds[0], POLLIN, 0};
        // Poll waits at most one second at a time, so the deadline is checked again regularly.
        int ready = ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means end of file; any read error other than EINTR also ends the loop.
        if (n <= 0) break;
        if (run.out.size() < OUTPUT_CAP)
            run.out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), OUTPUT_CAP - run.out.size()));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A timeout reports -1 even if the program had exited normally before the kill.
    run.exitCode = WIFEXITED(status) && !run.timedOut ? WEXITSTATUS(status) : -1;
    return run;
}

Result<Json> Speech::voices() {
    auto run = run_(voiceListArguments(), QUICK_LIMIT);
    // Failing to start, timing out and exiting nonzero all count as the service being absent.
    if (!run || run->timedOut || run->exitCode != 0) return fail(NO_SPEECH_MESSAGE);
    Json list = Json::array();
    for (const SystemVoice& v : parseVoiceList(run->out))
        list.push_back(Json{{"name", v.name}, {"lang", v.language}, {"variant", v.variant}});
    return list;
}

Status Speech::speak(const SpeakRequest& request) {
    auto argv = speakArguments(request);
    if (!argv) return fail(argv.error());
    auto run = run_(*argv, speakLimit(request.text.size(), request.rate));
    if (!run) return fail(NO_SPEECH_MESSAGE);
    if (run->timedOut || run->exitCode != 0) return fail(VOICE_FAILED_MESSAGE);
    return ok();
}

Status Speech::stop() {
    auto run = run_(stopArguments(), QUICK_LIMIT);
    if (!run) return fail(NO_SPEECH_MESSAGE);
    // A nonzero exit from the cancel still counts as stopped; only a start failure or a timeout
    // fails.
    if (run->timedOut) return fail(VOICE_FAILED_MESSAGE);
    return ok();
}

void addSpeechCommands(commands::Registry& registry, Speech& speech) {
    registry.add("ov_speak_voices", Thread::Pool, [&speech](const Request&) -> Result<Reply> {
        auto list = speech.voices();
        if (!list) return fail(list.error());
        return Reply(std::move(*list));
    });
    // Answers once the text has been spoken or cancelled, so the page steps
    // to the next paragraph when this one is done.
    registry.add("ov_speak", Thread::Pool, [&speech](const Request& r) -> Result<Reply> {
        // text is required and must be a string. rate, lang and voice are used only when present
        // with the right type; otherwise SpeakRequest's defaults stay.
        auto text = commands::requireArg(r, "text");
        if (!text) return fail(text.error());
        if (!(*text)->is_string()) return fail("The argument “text” must be text.");
        SpeakRequest request;
        request.text = (*text)->get<std::string>();
        if (const Json* rate = commands::optionalArg(r, "rate"); rate && rate->is_number())
            request.rate = rate->get<double>();
        if (const Json* lang = commands::optionalArg(r, "lang"); lang && lang->is_string())
            request.language = lang->get<std::string>();
        if (const Json* voice = commands::optionalArg(r, "voice"); voice && voice->is_string())
            request.voice = voice->get<std::string>();
        auto spoken = speech.speak(request);
        if (!spoken) return fail(spoken.error());
        return Reply(Json(nullptr));
    });
    registry.add("ov_speak_stop", Thread::Pool, [&speech](const Request&) -> Result<Reply> {
        auto stopped = speech.stop();
        if (!stopped) return fail(stopped.error());
        return Reply(Json(nullptr));
    });
}

}  // namespace orvelle::host
