// The command table: one registry that maps a command name ("ov_" and snake
// case) to its handler. The desktop host, the loopback server and the command
// line all reach the engine through it; a name not in the table fails.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::commands {

struct Request {
    json::Json args = json::Json::object();     // the JSON arguments
    std::string body;                           // raw bytes, for commands that take them
    std::map<std::string, std::string> headers; // lower-case names ("x-path")
};

struct Bytes {
    std::string data;
    std::string mime = "application/octet-stream";
};

// A JSON value or raw bytes.
using Reply = std::variant<json::Json, Bytes>;

// Where a command runs: quick ones on the window thread, the rest on the pool.
enum class Thread { Window, Pool };

using Handler = std::function<Result<Reply>(const Request&)>;

struct Command {
    std::string name;
    Thread thread = Thread::Pool;
    Handler handler;
};

class Registry {
public:
    // A second command of the same name replaces the first (hosts may
    // override an engine command with one that knows the window).
    void add(std::string name, Thread thread, Handler handler);
    const Command* find(std::string_view name) const;
    // Runs a command; failures of the handler come back unchanged, an unknown
    // name as "Orvelle doesn’t know the command “NAME”." A handler that throws
    // fails with one sentence: "Orvelle ran out of memory doing that." for
    // std::bad_alloc, and a sentence naming the command for arguments of the
    // wrong kind or any other std::exception.
    Result<Reply> call(std::string_view name, const Request& request) const;
    std::vector<std::string> names() const;

private:
    std::map<std::string, Command, std::less<>> commands_;
};

// Adds every engine command (core/) to the registry.
void registerEngineCommands(Registry& registry);

// Helpers for handlers: a required argument of the request, with the sentence
// the caller sees when it is missing or of the wrong kind.
Result<const json::Json*> requireArg(const Request& request, std::string_view name);
// A book argument: a record with an `elements` list, else "That book couldn’t be read."
Result<json::Json> bookArg(const Request& request, std::string_view name = "book");
// An argument that may be absent; null reads as absent.
const json::Json* optionalArg(const Request& request, std::string_view name);

}  // namespace orvelle::commands
