#include "core/commands/registry.h"

#include <exception>

namespace orvelle::commands {

void Registry::add(std::string name, Thread thread, Handler handler) {
    Command command{name, thread, std::move(handler)};
    commands_.insert_or_assign(std::move(name), std::move(command));
}

const Command* Registry::find(std::string_view name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

Result<Reply> Registry::call(std::string_view name, const Request& request) const {
    const Command* command = find(name);
    if (!command) return fail("Orvelle doesn’t know the command “" + std::string(name) + "”.");
    try {
        return command->handler(request);
    } catch (const json::Json::exception&) {
        // A field of the wrong kind deep in the arguments: the caller's fault,
        // told in one sentence rather than a crash.
        return fail("The command “" + std::string(name) + "” got arguments it can’t use.");
    } catch (const std::bad_alloc&) {
        return fail("Orvelle ran out of memory doing that.");
    } catch (const std::exception&) {
        // Whatever a handler lets slip must not take the window (or the
        // server) down with it: the caller gets one sentence like any failure.
        return fail("The command “" + std::string(name) + "” stopped: something went wrong inside Orvelle.");
    }
}

std::vector<std::string> Registry::names() const {
    std::vector<std::string> out;
    out.reserve(commands_.size());
    for (const auto& [name, command] : commands_) out.push_back(name);
    return out;
}

Result<const json::Json*> requireArg(const Request& request, std::string_view name) {
    if (!request.args.is_object()) return fail("The command’s arguments must be a JSON object.");
    auto it = request.args.find(name);
    if (it == request.args.end() || it->is_null())
        return fail("The command needs the argument “" + std::string(name) + "”.");
    return &*it;
}

Result<json::Json> bookArg(const Request& request, std::string_view name) {
    auto book = requireArg(request, name);
    if (!book) return fail(book.error());
    if (!(*book)->is_object() || !(*book)->contains("elements") || !(**book)["elements"].is_array())
        return fail("That book couldn’t be read.");
    return **book;
}

const json::Json* optionalArg(const Request& request, std::string_view name) {
    auto it = request.args.find(name);
    return it == request.args.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace orvelle::commands
