/*
 * Tests the command registry as the host sees it: unknown names, the names of the engine commands,
 * and one-sentence errors for bad arguments. It also checks that editing commands hand the changed
 * book back. Last, a handler registered directly throws each kind of exception, and every kind
 * must come back as a plain failed reply with a fixed sentence. No exception may escape to the
 * caller.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/commands/registry.h"

using namespace orvelle;
using json::Json;

namespace {

// A new registry with every engine command registered, built fresh for each use.
commands::Registry engine() {
    commands::Registry r;
    commands::registerEngineCommands(r);
    return r;
}

// Fails with the registry's sentence or gives the reply's Json, so tests compare errors and
// results directly.
Result<Json> call(const std::string& name, Json args) {
    commands::Request request;
    request.args = std::move(args);
    auto reply = engine().call(name, request);
    if (!reply) return fail(reply.error());
    return std::get<Json>(*reply);
}

}  // namespace

// The list includes names with no "ov_" prefix and names close to real ones. Each must fail with a
// sentence quoting the name as given, even the empty one.
TEST(Registry, UnknownNamesFail) {
    for (const char* name : {"ov_nothing", "", "migrate", "ov_shell_item", "ov_try_features"}) {
        auto r = call(name, Json::object());
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error(), "Orvelle doesn’t know the command “" + std::string(name) + "”.");
    }
}

// Beyond the listed commands, every registered name must start with "ov_" and use only lower-case
// letters, digits and underscores.
TEST(Registry, EngineCommandsFollowTheNamingRule) {
    auto names = engine().names();
    for (const char* expected : {"ov_migrate", "ov_ensure_defaults", "ov_sample_book", "ov_blank_book",
                                 "ov_new_element", "ov_add_element", "ov_change_type", "ov_merge_with_next",
                                 "ov_remove_elements", "ov_ensure_book_id", "ov_new_book_for", "ov_edition_kind"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    for (const std::string& n : names) {
        EXPECT_EQ(n.rfind("ov_", 0), 0u) << n;
        for (char c : n) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9')) << n;
    }
}

// Each case pairs a command and JSON arguments with the exact sentence expected. Missing,
// malformed and unknown values each get their own wording. Removing a book's only element is
// refused.
TEST(Registry, BadArgumentsGiveOneSentence) {
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    } cases[] = {
        {"ov_migrate", R"({})", "The command needs the argument “book”."},
        {"ov_migrate", R"({"book": {"title": "x"}})", "That book couldn’t be read."},
        {"ov_migrate", R"({"book": [1, 2]})", "That book couldn’t be read."},
        {"ov_ensure_defaults", R"({"book": {"elements": 3}})", "That book couldn’t be read."},
        {"ov_new_element", R"({"type": "marginalia"})", "Orvelle doesn’t know the element type “marginalia”."},
        {"ov_remove_elements", R"({"book": {"elements": [{"id": "a", "type": "chapter"}]}, "indices": [0]})",
         "A book needs at least one element: keep one of them."},
        {"ov_new_book_for", R"({"profile": "Ann"})", "That author profile couldn’t be read."},
    };
    for (const Case& c : cases) {
        auto r = call(c.name, Json::parse(c.args));
        ASSERT_FALSE(r.ok()) << c.name << " " << c.args;
        EXPECT_EQ(r.error(), c.error) << c.name << " " << c.args;
    }
}

// Even with "selected" set to 3, the added epilogue is expected at the index equal to the sample's
// element count, one past its last element.
TEST(Registry, EditingCommandsGiveTheBookBack) {
    auto sample = call("ov_sample_book", Json::object());
    ASSERT_TRUE(sample.ok());
    auto added = call("ov_add_element", Json{{"book", *sample}, {"type", "epilogue"}, {"selected", 3}});
    ASSERT_TRUE(added.ok());
    int index = (*added)["index"];
    EXPECT_EQ(index, static_cast<int>((*sample)["elements"].size()));
    EXPECT_EQ((*added)["book"]["elements"][index]["type"], "epilogue");

    // Migration must keep the unknown field "x" as it was and turn smart quotes on.
    auto migrated = call("ov_migrate", Json{{"book", {{"title", "Old"}, {"chapters", Json::array()}, {"x", 1}}}});
    ASSERT_TRUE(migrated.ok());
    EXPECT_EQ((*migrated)["x"], 1);
    EXPECT_EQ((*migrated)["smartQuotes"], true);
}

// Whatever a handler throws comes back as one sentence, never as a crash of
// the host that called it.
TEST(Registry, AHandlerThatThrowsGivesOneSentence) {
    // bad_alloc and bad_array_new_length both give the out-of-memory sentence. Reading a number as
    // a string gives the "can't use" sentence. Every other exception gives the generic sentence
    // naming the command, and that includes the std::length_error that reserve throws past
    // max_size. The internal message "internal detail" must never reach the reply.
    struct Case {
        const char* how;
        std::function<void()> raise;
        std::string error;
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); },
         "Orvelle ran out of memory doing that."},
        {"an array too large to allocate", [] { throw std::bad_array_new_length(); },
         "Orvelle ran out of memory doing that."},
        {"a field of the wrong kind", [] { (void)Json::parse(R"({"a": 1})")["a"].get<std::string>(); },
         "The command “ov_throws” got arguments it can’t use."},
        {"any other failure", [] { throw std::runtime_error("internal detail"); },
         "The command “ov_throws” stopped: something went wrong inside Orvelle."},
        {"a string too long", [] { std::string(1, 'x').reserve(std::string().max_size() + 1); },
         "The command “ov_throws” stopped: something went wrong inside Orvelle."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        commands::Registry r;
        r.add("ov_throws", commands::Thread::Pool, [&](const commands::Request&) -> Result<commands::Reply> {
            c.raise();
            return commands::Reply{Json::object()};
        });
        auto reply = r.call("ov_throws", commands::Request{});
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), c.error);
    }
}
