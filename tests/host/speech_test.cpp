// Reading aloud through the system's speech service: the arguments the
// service's program gets, the voice listing, and the commands' answers when
// the service is missing or fails.
#include <sys/stat.h>

#include "tests/host/host_fixture.h"

#include "host/speech.h"

using namespace orvelle;
using namespace orvelle::host;
using namespace orvelle::host::testing;

namespace {

// Everything after the "--" that ends the options.
std::vector<std::string> afterOptions(const std::vector<std::string>& argv) {
    auto end = std::find(argv.begin(), argv.end(), "--");
    if (end == argv.end()) return {};
    return {end + 1, argv.end()};
}

}  // namespace

TEST(Speech, TextIsOneArgumentAfterTheEndOfOptions) {
    const std::string tricky[] = {
        "-C",
        "--cancel --list-synthesis-voices",
        "--",
        "$(rm -rf ~); `id` | tee x > y & echo 'quoted' \"double\"",
        "A line\nand another",
    };
    for (const std::string& text : tricky) {
        auto argv = speakArguments({text, 1.0, "en", ""});
        ASSERT_TRUE(argv) << text;
        EXPECT_EQ(argv->front(), "spd-say");
        EXPECT_EQ(afterOptions(*argv), std::vector<std::string>{text}) << text;
        // Every option before the end marker is one of ours.
        for (std::size_t i = 1; (*argv)[i] != "--"; ++i) EXPECT_EQ((*argv)[i].rfind("--", 0), 0u) << (*argv)[i];
    }
}

TEST(Speech, RateLanguageAndVoice) {
    struct Case {
        SpeakRequest request;
        std::vector<std::string> options;  // between the program and "--"
    } cases[] = {
        {{"Hi", 1.0, "en", ""}, {"--wait", "--rate=0", "--language=en"}},
        {{"Hi", 1.5, "de-AT", "German"}, {"--wait", "--rate=50", "--language=de-AT", "--synthesis-voice=German"}},
        {{"Hi", 0.8, "", ""}, {"--wait", "--rate=-20"}},
        {{"Hi", 9, "en", ""}, {"--wait", "--rate=100", "--language=en"}},
        // A tag that isn't one is left out rather than passed on.
        {{"Hi", 1, "-C", ""}, {"--wait", "--rate=0"}},
        {{"Hi", 1, "en us", ""}, {"--wait", "--rate=0"}},
        {{"Hi", 1, "e", ""}, {"--wait", "--rate=0"}},
        // A voice beginning with a hyphen stays joined to its option.
        {{"Hi", 1, "", "-S"}, {"--wait", "--rate=0", "--synthesis-voice=-S"}},
        {{"Hi", 1, "", "two\nlines"}, {"--wait", "--rate=0"}},
    };
    for (const Case& c : cases) {
        auto argv = speakArguments(c.request);
        ASSERT_TRUE(argv);
        std::vector<std::string> options(argv->begin() + 1, std::find(argv->begin(), argv->end(), "--"));
        EXPECT_EQ(options, c.options) << c.request.language << " " << c.request.voice;
    }
}

TEST(Speech, NothingToReadOrTooMuch) {
    EXPECT_FALSE(speakArguments({"", 1, "en", ""}));
    EXPECT_FALSE(speakArguments({" \n\t", 1, "en", ""}));
    EXPECT_FALSE(speakArguments({std::string("a\0b", 3), 1, "en", ""}));
    EXPECT_TRUE(speakArguments({std::string(SPEAK_MAX_BYTES, 'a'), 1, "en", ""}));
    auto tooLong = speakArguments({std::string(SPEAK_MAX_BYTES + 1, 'a'), 1, "en", ""});
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error(), "That paragraph is too long to read aloud.");
}

TEST(Speech, VoiceListing) {
    std::string listing =
        "                     NAME     LANGUAGE      VARIANT\n"
        "                Afrikaans           af         none\n"
        "   English (Great Britain)        en-GB         none\n"
        "                  german            de         klatt\n"
        "\n";
    auto voices = parseVoiceList(listing);
    ASSERT_EQ(voices.size(), 3u);
    EXPECT_EQ(voices[0].name, "Afrikaans");
    EXPECT_EQ(voices[0].language, "af");
    EXPECT_EQ(voices[0].variant, "");
    EXPECT_EQ(voices[1].name, "English (Great Britain)");
    EXPECT_EQ(voices[1].language, "en-GB");
    EXPECT_EQ(voices[2].variant, "klatt");
}

TEST(Speech, MissingServiceAndFailingVoice) {
    std::vector<std::vector<std::string>> ran;
    Result<ProgramRun> next = fail("Couldn’t start spd-say: No such file or directory.");
    Speech speech([&](const std::vector<std::string>& argv, std::chrono::milliseconds) -> Result<ProgramRun> {
        ran.push_back(argv);
        return next;
    });
    auto voices = speech.voices();
    ASSERT_FALSE(voices);
    EXPECT_EQ(voices.error(), NO_SPEECH_MESSAGE);
    auto spoken = speech.speak({"Hello", 1, "en", ""});
    ASSERT_FALSE(spoken);
    EXPECT_EQ(spoken.error(), NO_SPEECH_MESSAGE);

    // The service runs but the voice module fails.
    next = ProgramRun{1, "", false};
    spoken = speech.speak({"Hello", 1, "en", ""});
    ASSERT_FALSE(spoken);
    EXPECT_EQ(spoken.error(), VOICE_FAILED_MESSAGE);
    EXPECT_FALSE(speech.voices());

    // A service that never finishes (no sound device) is given up on.
    next = ProgramRun{-1, "", true};
    spoken = speech.speak({"Hello", 1, "en", ""});
    ASSERT_FALSE(spoken);
    EXPECT_EQ(spoken.error(), VOICE_FAILED_MESSAGE);
    EXPECT_FALSE(speech.voices());

    next = ProgramRun{0, "NAME LANGUAGE VARIANT\nAlpha en none\n", false};
    auto listed = speech.voices();
    ASSERT_TRUE(listed);
    EXPECT_EQ(json::stringify(*listed), R"([{"name":"Alpha","lang":"en","variant":""}])");
    EXPECT_TRUE(speech.stop());
    EXPECT_EQ(ran.back(), stopArguments());
}

// The real runner with a stand-in for the service's program on PATH: each
// argument arrives whole, with no shell between.
TEST(Speech, RunnerPassesArgumentsUnchanged) {
    fs::path dir = fs::temp_directory_path() / ("orvelle-speech-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string program = (dir / "spd-say").string();
    writeText(program, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\nexit 3\n");
    ::chmod(program.c_str(), 0755);
    ScopedEnv path("PATH", dir.string() + ":/usr/bin:/bin");

    std::string text = "$(touch " + (dir / "ran").string() + ") -C; `id`";
    auto argv = speakArguments({text, 1.2, "en", ""});
    ASSERT_TRUE(argv);
    auto run = runProgram(*argv, QUICK_LIMIT);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exitCode, 3);
    EXPECT_EQ(run->out, "[--wait]\n[--rate=20]\n[--language=en]\n[--]\n[" + text + "]\n");
    EXPECT_FALSE(fs::exists(dir / "ran"));

    auto missing = runProgram({"orvelle-no-such-program"}, QUICK_LIMIT);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("Couldn’t start orvelle-no-such-program: ", 0), 0u) << missing.error();

    // A program that doesn't end within its limit is killed.
    writeText(program, "#!/bin/sh\nexec sleep 30\n");
    auto stuck = runProgram({"spd-say", "--wait", "--", "x"}, std::chrono::milliseconds(100));
    ASSERT_TRUE(stuck);
    EXPECT_TRUE(stuck->timedOut);
    EXPECT_EQ(stuck->exitCode, -1);
    fs::remove_all(dir);
}

TEST(Speech, SpeakLimitGrowsWithTextAndSlowness) {
    EXPECT_LT(speakLimit(10, 1), speakLimit(1000, 1));
    EXPECT_LT(speakLimit(1000, 1.8), speakLimit(1000, 0.8));
    // At least five characters a second, up to half an hour.
    EXPECT_GE(speakLimit(1000, 1).count(), 1000 * 200);
    EXPECT_EQ(speakLimit(SPEAK_MAX_BYTES * 100, 0.1), std::chrono::minutes(30));
}

// The commands read their arguments into the service's arguments; a text
// that isn't text is refused before anything runs.
TEST(Speech, Commands) {
    std::vector<std::vector<std::string>> ran;
    Speech speech([&](const std::vector<std::string>& argv, std::chrono::milliseconds) -> Result<ProgramRun> {
        ran.push_back(argv);
        return ProgramRun{0, "", false};
    });
    commands::Registry registry;
    addSpeechCommands(registry, speech);
    commands::Request request;
    request.args = {{"text", "-- Hello"}, {"rate", 1.8}, {"lang", "en-GB"}, {"voice", "Alan"}};
    ASSERT_TRUE(registry.call("ov_speak", request));
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], (std::vector<std::string>{"spd-say", "--wait", "--rate=80", "--language=en-GB",
                                                "--synthesis-voice=Alan", "--", "-- Hello"}));
    request.args = {{"text", 5}};
    auto refused = registry.call("ov_speak", request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The argument “text” must be text.");
    request.args = {{"text", "   "}};
    refused = registry.call("ov_speak", request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "There’s nothing to read.");
    EXPECT_EQ(ran.size(), 1u);
    ASSERT_TRUE(registry.call("ov_speak_stop", commands::Request{}));
    EXPECT_EQ(ran.back(), stopArguments());
}

// Without a toolkit full screen (the loopback adapter and the fakes), the
// command answers null and the page uses the browser's own.
TEST_F(HostTest, FullScreenWithoutToolkitAnswersNull) {
    auto answer = call("ov_full_screen", Json{{"on", true}}, "book-1");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    answer = call("ov_full_screen");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
}
