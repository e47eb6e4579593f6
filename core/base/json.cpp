#include "core/base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/base/text.h"

namespace orvelle::json {

namespace {

// Deeper text is refused before it reaches the parser: copying, comparing or
// dumping a parsed value recurses once per level, and under the sanitiser
// builds a few thousand levels already run off the stack. Books nest a few
// dozen levels at most.
constexpr std::size_t MAX_DEPTH = 1000;

// JSON.stringify clamps its indent to ten spaces.
constexpr int MAX_INDENT = 10;

constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

// ---------------------------------------------------------------- numbers

std::string layOutNumber(double n) {
    if (std::isnan(n)) return "NaN";
    if (n == 0) return "0";  // also -0
    if (std::isinf(n)) return n < 0 ? "-Infinity" : "Infinity";

    // to_chars gives the shortest digits that read back as the same double,
    // choosing the closest when several are as short; that is exactly the
    // digit string Number::toString asks for. Only the layout differs.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(n), std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view expText = sci.substr(e + 1);
    if (expText.front() == '+') expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);

    // With k digits and the value digits * 10^(n-k), as the standard names them.
    const int k = static_cast<int>(digits.size());
    const int point = exponent + 1;
    std::string out = n < 0 ? "-" : "";
    if (k <= point && point <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(point - k), '0');
    } else if (0 < point && point <= 21) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (-6 < point && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        out += std::to_string(std::abs(exponent));
    }
    return out;
}

// ---------------------------------------------------------------- writing

void writeString(std::string& out, std::string_view s) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    std::size_t pos = 0;
    while (pos < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[pos]);
        if (c >= 0x80) {
            std::size_t start = pos;
            if (text::nextCodePoint(s, pos) == 0xFFFD)
                out += REPLACEMENT_UTF8;  // a real U+FFFD or an ill-formed sequence: the same bytes
            else
                out.append(s.substr(start, pos - start));
            continue;
        }
        ++pos;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void writeScalar(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
        // A JavaScript number is a double: large integers print as the double they become.
        case Json::value_t::number_integer: out += layOutNumber(static_cast<double>(v.get<std::int64_t>())); break;
        case Json::value_t::number_unsigned: out += layOutNumber(static_cast<double>(v.get<std::uint64_t>())); break;
        case Json::value_t::number_float: {
            double d = v.get<double>();
            out += std::isfinite(d) ? layOutNumber(d) : "null";
            break;
        }
        default: out += "null"; break;  // null, and binary or discarded values JSON has no word for
    }
}

// "0" .. "4294967294" without leading zeros: the keys a JavaScript object
// enumerates first, in numeric order.
bool isArrayIndex(const std::string& key, std::uint32_t& index) {
    if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return false;
    std::uint64_t value = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value >= 0xFFFFFFFFull) return false;
    index = static_cast<std::uint32_t>(value);
    return true;
}

using Member = Json::object_t::value_type;

std::vector<const Member*> membersInJsOrder(const Json::object_t& object) {
    std::vector<std::pair<std::uint32_t, const Member*>> indexed;
    std::vector<const Member*> ordered;
    ordered.reserve(object.size());
    for (const Member& m : object) {
        std::uint32_t index;
        if (isArrayIndex(m.first, index))
            indexed.emplace_back(index, &m);
        else
            ordered.push_back(&m);
    }
    if (indexed.empty()) return ordered;
    std::sort(indexed.begin(), indexed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Member*> result;
    result.reserve(object.size());
    for (const auto& [index, m] : indexed) result.push_back(m);
    result.insert(result.end(), ordered.begin(), ordered.end());
    return result;
}

// Written with an explicit stack rather than recursion, so a value built in
// code to any depth cannot overflow the thread's stack.
std::string write(const Json& root, int indent) {
    const std::string gap(static_cast<std::size_t>(std::clamp(indent, 0, MAX_INDENT)), ' ');
    struct Frame {
        const Json* node;
        std::vector<const Member*> members;  // objects only
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    std::string out;

    const auto newline = [&](std::size_t depth) {
        if (gap.empty()) return;
        out += '\n';
        for (std::size_t i = 0; i < depth; ++i) out += gap;
    };
    const auto open = [&](const Json& v) {
        if (v.is_object() && !v.empty()) {
            out += '{';
            stack.push_back({&v, membersInJsOrder(v.get_ref<const Json::object_t&>())});
        } else if (v.is_array() && !v.empty()) {
            out += '[';
            stack.push_back({&v, {}});
        } else if (v.is_object()) {
            out += "{}";
        } else if (v.is_array()) {
            out += "[]";
        } else {
            writeScalar(out, v);
        }
    };

    open(root);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const bool isObject = frame.node->is_object();
        const std::size_t count = isObject ? frame.members.size() : frame.node->size();
        if (frame.next == count) {
            stack.pop_back();
            newline(stack.size());
            out += isObject ? '}' : ']';
            continue;
        }
        if (frame.next > 0) out += ',';
        newline(stack.size());
        const Json* child;
        if (isObject) {
            const Member* m = frame.members[frame.next];
            writeString(out, m->first);
            out += ':';
            if (!gap.empty()) out += ' ';
            child = &m->second;
        } else {
            child = &(*frame.node)[frame.next];
        }
        ++frame.next;
        open(*child);  // may grow the stack: frame is not used after this
    }
    return out;
}

// ---------------------------------------------------------------- reading

std::string invalidAt(std::size_t position) {
    return "The data isn’t valid JSON (at character " + std::to_string(position) + ").";
}

// The text handed to the parser: the original made acceptable the way a
// browser reads it, and cut short where nesting goes too deep, with a map back
// to positions in the original for error messages.
class Prepared {
public:
    explicit Prepared(std::string_view original) : in_(original) {
        std::size_t stop = scan();
        if (changed_) out_.append(in_.substr(copied_, stop - copied_));
        view_ = changed_ ? std::string_view(out_) : in_.substr(0, stop);
    }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    std::string_view text() const { return view_; }

    // A 0-based position in text(), as a position in the original.
    std::size_t originalPosition(std::size_t position) const {
        auto it = std::upper_bound(shifts_.begin(), shifts_.end(), position,
                                   [](std::size_t p, const Shift& s) { return p < s.from; });
        if (it == shifts_.begin()) return position;
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(position) - std::prev(it)->delta);
    }

private:
    struct Shift {
        std::size_t from;  // positions of text() from here on are this much longer than the original's
        std::ptrdiff_t delta;
    };

    // One pass that knows whether it is inside a string: brackets outside
    // strings are counted, escapes and bytes inside strings are repaired.
    // Anything else that is wrong is left for the parser to report. Returns
    // where the usable text ends.
    std::size_t scan() {
        std::size_t depth = 0;
        bool inString = false;
        std::size_t i = 0;
        while (i < in_.size()) {
            unsigned char c = static_cast<unsigned char>(in_[i]);
            if (!inString) {
                if (c == '"') {
                    inString = true;
                } else if (c == '[' || c == '{') {
                    if (++depth > MAX_DEPTH) return i;
                } else if ((c == ']' || c == '}') && depth > 0) {
                    --depth;
                }
                ++i;
            } else if (c == '"') {
                inString = false;
                ++i;
            } else if (c == '\\') {
                i = escape(i);
            } else if (c >= 0x80) {
                std::size_t start = i;
                char32_t cp = text::nextCodePoint(in_, i);
                if (cp == 0xFFFD && in_.substr(start, i - start) != REPLACEMENT_UTF8)
                    replace(start, i - start, REPLACEMENT_UTF8);
            } else {
                ++i;
            }
        }
        return in_.size();
    }

    // At a backslash inside a string; returns the position after the escape.
    // Half a surrogate pair without its other half becomes \ufffd: a browser
    // keeps it in its UTF-16 string, but it turns into U+FFFD as soon as the
    // string is written out as UTF-8.
    std::size_t escape(std::size_t i) {
        if (i + 1 >= in_.size()) return i + 1;
        if (in_[i + 1] != 'u') return static_cast<unsigned char>(in_[i + 1]) < 0x80 ? i + 2 : i + 1;
        int unit = hex4(i + 2);
        if (unit < 0) return i + 2;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            bool lowFollows = i + 8 < in_.size() && in_[i + 6] == '\\' && in_[i + 7] == 'u';
            int low = lowFollows ? hex4(i + 8) : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) return i + 12;
            replace(i, 6, "\\ufffd");
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            replace(i, 6, "\\ufffd");
        }
        return i + 6;
    }

    int hex4(std::size_t at) const {
        if (at + 4 > in_.size()) return -1;
        int value = 0;
        for (std::size_t k = at; k < at + 4; ++k) {
            char c = in_[k];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    void replace(std::size_t from, std::size_t length, std::string_view with) {
        if (!changed_) {
            changed_ = true;
            out_.reserve(in_.size() + 16);
        }
        out_.append(in_.substr(copied_, from - copied_));
        out_.append(with);
        copied_ = from + length;
        if (with.size() != length) {
            delta_ += static_cast<std::ptrdiff_t>(with.size()) - static_cast<std::ptrdiff_t>(length);
            shifts_.push_back({out_.size(), delta_});
        }
    }

    std::string_view in_;
    std::string out_;
    std::string_view view_;
    std::size_t copied_ = 0;
    std::ptrdiff_t delta_ = 0;
    bool changed_ = false;
    std::vector<Shift> shifts_;
};

// Builds the value from the parser's events without recursion. A repeated key
// keeps its first place and takes the last value, as JSON.parse does.
class Builder {
public:
    explicit Builder(Json& root) : root_(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(Json::number_integer_t v) { return put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(v); }
    bool string(std::string& v) { return put(std::move(v)); }
    bool binary(Json::binary_t&) { return put(nullptr); }  // JSON text has no binary values
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(std::string& k) {
        slot_ = &open_.back()->get_ref<Json::object_t&>()[k];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const Json::exception&) {
        errorPosition_ = position;
        return false;
    }

    // The parser's position of the first error: 1-based, one past the end for
    // text that stops too soon.
    std::size_t errorPosition() const { return errorPosition_; }

private:
    Json* place(Json&& v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.get_ref<Json::array_t&>().push_back(std::move(v));
            return &parent.get_ref<Json::array_t&>().back();
        }
        *slot_ = std::move(v);
        return slot_;
    }
    bool put(Json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(Json&& container) {
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> open_;
    Json* slot_ = nullptr;
    std::size_t errorPosition_ = 0;
};

}  // namespace

std::string stringify(const Json& value) { return write(value, 0); }

std::string stringifyPretty(const Json& value, int indent) { return write(value, indent); }

std::string formatNumber(double n) { return layOutNumber(n); }

Result<Json> parse(std::string_view text) {
    Prepared prepared(text);
    Json root;
    Builder builder(root);
    std::string_view input = prepared.text();
    // Text cut short at the bracket that went too deep still has that many
    // brackets open, so it never parses: the parser names either an earlier
    // fault or the end of the cut text, which is that bracket.
    if (Json::sax_parse(input.data(), input.data() + input.size(), &builder)) return root;
    return fail(invalidAt(prepared.originalPosition(builder.errorPosition() - 1) + 1));
}

}  // namespace orvelle::json
