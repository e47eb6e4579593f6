#include "core/base/data.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace orvelle::data {

std::string_view file(std::string_view name) {
    for (const detail::EmbeddedFile* f = detail::FILES; f->name; ++f)
        if (name == f->name) return {f->begin, static_cast<std::size_t>(f->end - f->begin)};
    return {};
}

const json::Json& table(std::string_view name) {
    static std::mutex lock;
    static std::map<std::string, json::Json, std::less<>> cache;
    std::lock_guard guard(lock);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    std::string_view bytes = file(name);
    // The tables ship inside the program; a missing or broken one is a build fault.
    if (bytes.empty()) throw std::logic_error("missing data table " + std::string(name));
    return cache.emplace(std::string(name), json::Json::parse(bytes)).first->second;
}

}  // namespace orvelle::data
