// The body of a PDF file: numbered objects written as they are ready (a
// number can be reserved first and its object written later, as fonts are
// after every page is known), streams compressed with zlib, and the
// cross-reference table and trailer at the end.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::print {

class PdfFile {
public:
    PdfFile();

    int reserve();
    // Writes object `number` with its body ("<< ... >>", "[ ... ]", ...).
    void object(int number, std::string_view body);
    // Writes a stream object: `dict` holds the entries other than /Length and
    // /Filter; with `compress` the data is Flate-compressed here. `filter`
    // names a filter the data already carries (DCTDecode for a JPEG).
    void stream(int number, std::string_view dict, std::string_view data, bool compress,
                std::string_view filter = "");
    // Adds the cross-reference table and the trailer; the file is complete.
    std::string finish(int root, int info);

private:
    std::string out_;
    std::vector<long long> offsets_;  // by object number; -1 until written
};

// A number rounded to three decimals, without trailing zeros and never in
// exponent form or a locale's decimal comma: 12, 0.5, -3.142.
std::string pdfNumber(double value);
// A text string: a literal string when it is printable ASCII, else UTF-16BE
// with a byte-order mark, in hexadecimal.
std::string pdfText(std::string_view utf8);
// A name object ("/Name") with delimiters and non-printable bytes escaped.
std::string pdfName(std::string_view name);
std::string flate(std::string_view data);

}  // namespace orvelle::print
