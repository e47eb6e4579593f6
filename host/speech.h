// Reading aloud through the system's speech service, for web views without
// speech of their own (WebKitGTK has none on most Linux desktops). The host
// runs speech-dispatcher's `spd-say` with its arguments as a list, never
// through a shell; the text goes last, after "--", so nothing in a book is
// ever read as an option. Whether the service exists is found out each time
// the page asks for the voices: it may be installed while Orvelle runs.
#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/commands/registry.h"

namespace orvelle::host {

inline constexpr const char* SPEECH_PROGRAM = "spd-say";
// One paragraph at a time is sent; this is far above any paragraph and well
// below the system's limit for one argument.
inline constexpr std::size_t SPEAK_MAX_BYTES = 64 * 1024;
inline constexpr const char* NO_SPEECH_MESSAGE =
    "Read aloud isn’t available: this computer has no voices Orvelle can use.";
inline constexpr const char* VOICE_FAILED_MESSAGE = "Reading stopped: the voice isn’t available.";

struct SpeakRequest {
    std::string text;
    double rate = 1;        // the page's speed: 1 is normal, 0.8 to 1.8 offered
    std::string language;   // a language tag ("en", "de-AT"); others are left out
    std::string voice;      // a voice name from the service's own list, or empty
};

struct SystemVoice {
    std::string name;
    std::string language;
    std::string variant;
};

// The service's speed (-100 to 100, 0 normal) for the page's.
int serviceRate(double rate);
// Whether a language tag is plain letters, digits and hyphens of tag form.
bool isLanguageTag(std::string_view tag);

// The program and its arguments to speak one text and wait until it has been
// spoken (or cancelled). Fails for an empty or over-long text.
Result<std::vector<std::string>> speakArguments(const SpeakRequest& request);
// Cancels what the service is speaking.
std::vector<std::string> stopArguments();
// Lists the service's voices.
std::vector<std::string> voiceListArguments();
// The voices from the listing `spd-say -L` prints: a heading line, then one
// voice a line as name (which may hold spaces), language and variant.
std::vector<SystemVoice> parseVoiceList(std::string_view listing);

struct ProgramRun {
    int exitCode = -1;      // -1 when the program ended by a signal
    std::string out;        // its standard output, at most 1 MB
    bool timedOut = false;  // it was ended for taking longer than allowed
};
using ProgramRunner = std::function<Result<ProgramRun>(const std::vector<std::string>&, std::chrono::milliseconds)>;

// Runs a program found on PATH with these arguments (no shell), its input
// empty, and waits for it to end, at most `limit`, after which it is killed.
// Fails with "Couldn’t start NAME: reason." when it cannot be started.
Result<ProgramRun> runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// How long one text may take to be spoken before the service counts as
// stuck (a service without a sound device never finishes): generous for the
// slowest speed.
std::chrono::milliseconds speakLimit(std::size_t textBytes, double rate);
inline constexpr std::chrono::milliseconds QUICK_LIMIT{10000};  // listing voices, cancelling

class Speech {
public:
    explicit Speech(ProgramRunner run = runProgram) : run_(std::move(run)) {}

    // [{name, lang, variant}]; fails with NO_SPEECH_MESSAGE when the service
    // is missing or does not answer.
    Result<json::Json> voices();
    // Speaks and returns once the text is spoken or was cancelled.
    Status speak(const SpeakRequest& request);
    Status stop();

private:
    ProgramRunner run_;
};

// `ov_speak_voices`, `ov_speak` {text, rate?, lang?, voice?} and `ov_speak_stop`.
void addSpeechCommands(commands::Registry& registry, Speech& speech);

}  // namespace orvelle::host
