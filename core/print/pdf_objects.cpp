/*
 * Builds a PDF file as one growing string. It starts with a header, then appends numbered objects
 * in whatever order they are written, recording each one's byte offset by its number, and ends
 * with the cross-reference table and trailer. Numbers come from reserve, so an object can be
 * referred to before it is written; object and stream need a number that reserve has returned.
 * finish must be called last, since it moves the buffer out.
 */
#include "core/print/pdf_objects.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>

#include "core/base/text.h"

namespace orvelle::print {

PdfFile::PdfFile() {
    // The binary comment tells transfer tools that the file is not text.
    out_ = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // Slot 0 never holds an object; it keeps offsets_ indexed by object number, so the first
    // reserve returns 1.
    offsets_.push_back(-1);  // object 0 heads the free list
}

int PdfFile::reserve() {
    offsets_.push_back(-1);
    return static_cast<int>(offsets_.size() - 1);
}

void PdfFile::object(int number, std::string_view body) {
    offsets_[number] = static_cast<long long>(out_.size());
    out_ += std::to_string(number);
    out_ += " 0 obj\n";
    out_ += body;
    out_ += "\nendobj\n";
}

// When compress is set the data is deflated and filter is ignored. /Length always counts the bytes
// actually written.
void PdfFile::stream(int number, std::string_view dict, std::string_view data, bool compress, std::string_view filter) {
    std::string packed;
    if (compress) packed = flate(data);
    std::string_view bytes = compress ? std::string_view(packed) : data;
    offsets_[number] = static_cast<long long>(out_.size());
    out_ += std::to_string(number);
    out_ += " 0 obj\n<< ";
    out_ += dict;
    if (compress)
        out_ += " /Filter /FlateDecode";
    else if (!filter.empty())
        out_ += " /Filter /" + std::string(filter);
    out_ += " /Length " + std::to_string(bytes.size()) + " >>\nstream\n";
    out_ += bytes;
    out_ += "\nendstream\nendobj\n";
}

std::string PdfFile::finish(int root, int info) {
    for (std::size_t i = 1; i < offsets_.size(); ++i)
        if (offsets_[i] < 0) object(static_cast<int>(i), "null");
    long long xref = static_cast<long long>(out_.size());
    out_ += "xref\n0 " + std::to_string(offsets_.size()) + "\n";
    out_ += "0000000000 65535 f \n";
    char entry[32];
    for (std::size_t i = 1; i < offsets_.size(); ++i) {
        // Each entry is exactly 20 bytes: a ten-digit offset, generation 00000, n, and a two-byte
        // line end, as the cross-reference format requires.
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", offsets_[i]);
        out_ += entry;
    }
    out_ += "trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + std::to_string(root) + " 0 R /Info " +
            std::to_string(info) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::move(out_);
}

// Rounds to thousandths and writes the integer and fraction parts separately. 3.14159 becomes 3142
// thousandths, giving 3.142. 0.5 becomes 500, whose digits 5, 0, 0 lose their trailing zeros to
// give 0.5. NaN and infinities give 0.
std::string pdfNumber(double value) {
    if (!std::isfinite(value)) return "0";
    long long thousandths = std::llround(value * 1000);
    std::string out;
    if (thousandths < 0) {
        out += '-';
        thousandths = -thousandths;
    }
    out += std::to_string(thousandths / 1000);
    long long fraction = thousandths % 1000;
    if (fraction) {
        // Three decimals without their trailing zeros.
        char digits[3] = {static_cast<char>('0' + fraction / 100), static_cast<char>('0' + fraction / 10 % 10),
                          static_cast<char>('0' + fraction % 10)};
        int count = 3;
        while (digits[count - 1] == '0') --count;
        out += '.';
        out.append(digits, static_cast<std::size_t>(count));
    }
    return out == "-0" ? "0" : out;
}

// A single byte outside 32–126 switches the whole string to hex. In a literal, parentheses and
// backslashes get a backslash.
std::string pdfText(std::string_view utf8) {
    bool plain = true;
    for (char c : utf8) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) plain = false;
    }
    if (plain) {
        std::string out = "(";
        for (char c : utf8) {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += c;
        }
        return out + ")";
    }
    std::u16string units = text::toUtf16(utf8);
    std::string out = "<FEFF";
    char hex[5];
    for (char16_t unit : units) {
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(unit));
        out += hex;
    }
    return out + ">";
}

// Each space, control, non-ASCII or delimiter byte becomes #XX, so "a b" gives /a#20b.
std::string pdfName(std::string_view name) {
    std::string out = "/";
    char hex[4];
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || std::string_view("()<>[]{}/%#").find(c) != std::string_view::npos) {
            std::snprintf(hex, sizeof hex, "#%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// Level 4: on a novel's pages it compresses in two thirds of level 6's time
// for a file about 5 % larger, and a print file is uploaded once.
constexpr int FLATE_LEVEL = 4;

std::string flate(std::string_view data) {
    // The output is sized with compressBound and then cut to the length compress2 reports.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), FLATE_LEVEL);
    out.resize(size);
    return out;
}

}  // namespace orvelle::print
