// Stand-ins for lossless PDF pictures and their replacement by Flate streams, with the file's offsets mended.
#include "pdfpictures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void put16(std::vector<unsigned char>& out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

using Bytes = std::vector<unsigned char>;

// Where text occurs in bytes [from, to), or npos.
size_t findText(const Bytes& b, const std::string& text, size_t from, size_t to)
{
    if (to > b.size() || from >= to || text.size() > to - from) return std::string::npos;
    const auto end = b.begin() + static_cast<std::ptrdiff_t>(to);
    const auto at = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), end, text.begin(), text.end());
    return at == end ? std::string::npos : static_cast<size_t>(at - b.begin());
}

// The decimal number at b[at...]; its digits counted in *digits (0: none).
long long numberAt(const Bytes& b, size_t at, size_t* digits)
{
    long long v = 0;
    size_t n = 0;
    while (at + n < b.size() && n < 18 && b[at + n] >= '0' && b[at + n] <= '9') v = v * 10 + (b[at + n++] - '0');
    *digits = n;
    return v;
}

bool textAt(const Bytes& b, size_t at, const std::string& text)
{
    return at <= b.size() && text.size() <= b.size() - at && std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}

// A replacement of bytes [at, at + length) by `with` (or by *data when it is set).
struct Edit {
    size_t at, length;
    std::string with;
    const Bytes* data = nullptr;
    size_t size() const { return data != nullptr ? data->size() : with.size(); }
};

}  // namespace

std::vector<unsigned char> pdfStandIn(int w, int h, const std::string& tag)
{
    Bytes b = {0xFF, 0xD8, 0xFF, 0xFE};   // start of image; a comment holding the tag
    put16(b, static_cast<unsigned>(tag.size() + 2));
    b.insert(b.end(), tag.begin(), tag.end());
    // A baseline frame header: 8 bits, height, width, three components (the size and colours cairo reads).
    const unsigned char frame[] = {0xFF, 0xC0, 0x00, 0x11, 0x08};
    b.insert(b.end(), frame, frame + sizeof frame);
    put16(b, static_cast<unsigned>(h));
    put16(b, static_cast<unsigned>(w));
    const unsigned char components[] = {3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0, 0xFF, 0xD9};
    b.insert(b.end(), components, components + sizeof components);
    return b;
}

bool swapStandIns(std::vector<unsigned char>& pdf, const std::vector<PdfPicture>& pictures)
{
    // The cross-reference table: "xref", one section "0 N", N entries of 20 bytes, then the trailer.
    const size_t start_key = findText(pdf, "startxref\n", pdf.size() > 64 ? pdf.size() - 64 : 0, pdf.size());
    if (start_key == std::string::npos) return false;
    size_t digits = 0;
    const long long xref_at = numberAt(pdf, start_key + 10, &digits);
    if (digits == 0 || xref_at <= 0 || static_cast<size_t>(xref_at) >= start_key || !textAt(pdf, xref_at, "xref\n0 "))
        return false;
    const long long entries = numberAt(pdf, xref_at + 7, &digits);
    const size_t table = xref_at + 7 + digits + 1;
    if (digits == 0 || entries < 1 || pdf[table - 1] != '\n' || table + 20 * static_cast<size_t>(entries) > start_key)
        return false;
    std::vector<long long> offset(static_cast<size_t>(entries), -1);
    for (long long i = 1; i < entries; ++i) {
        const size_t e = table + 20 * static_cast<size_t>(i);
        if (!textAt(pdf, e + 10, " 00000 n \n")) continue;   // a free entry
        offset[i] = numberAt(pdf, e, &digits);
        if (digits != 10 || offset[i] >= xref_at) return false;
    }

    std::vector<Edit> edits;
    for (const PdfPicture& p : pictures) {
        if (p.flate == nullptr || p.tag.empty()) return false;
        const Bytes stand_in = pdfStandIn(p.w, p.h, p.tag);
        const size_t tag_at = findText(pdf, p.tag, 0, xref_at);
        if (tag_at == std::string::npos || findText(pdf, p.tag, tag_at + 1, xref_at) != std::string::npos) return false;
        const size_t data = tag_at - 6;   // the tag follows start of image and the comment's marker and length
        if (tag_at < 6 || !textAt(pdf, data, std::string(stand_in.begin(), stand_in.end())) ||
            !textAt(pdf, data - 7, "stream\n") || !textAt(pdf, data + stand_in.size(), "\nendstream"))
            return false;
        // The image's dictionary: from its "obj" to the stream.
        size_t dict = std::string::npos;
        for (size_t i = data - 7; i-- > 0;)
            if (textAt(pdf, i, " 0 obj\n")) {
                dict = i;
                break;
            }
        if (dict == std::string::npos) return false;
        const std::string dct = "   /Filter /DCTDecode\n";
        const size_t filter = findText(pdf, dct, dict, data);
        const size_t length_key = findText(pdf, "/Length ", dict, data);
        if (filter == std::string::npos || length_key == std::string::npos) return false;
        const long long length_obj = numberAt(pdf, length_key + 8, &digits);
        if (digits == 0 || !textAt(pdf, length_key + 8 + digits, " 0 R") || length_obj <= 0 || length_obj >= entries ||
            offset[length_obj] < 0)
            return false;
        // The length's own object: "K 0 obj\n   LENGTH\nendobj".
        const std::string head = std::to_string(length_obj) + " 0 obj\n";
        size_t at = static_cast<size_t>(offset[length_obj]);
        if (!textAt(pdf, at, head)) return false;
        at += head.size();
        while (at < pdf.size() && pdf[at] == ' ') ++at;
        const long long old_length = numberAt(pdf, at, &digits);
        if (digits == 0 || old_length != static_cast<long long>(stand_in.size()) || !textAt(pdf, at + digits, "\nendobj"))
            return false;

        char parms[160];
        std::snprintf(parms, sizeof parms,
                      "   /Filter /FlateDecode\n   /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 "
                      "/Columns %d >>\n", p.w);
        edits.push_back({filter, dct.size(), parms});
        Edit stream{data, stand_in.size(), ""};
        stream.data = p.flate;
        edits.push_back(stream);
        edits.push_back({at, digits, std::to_string(p.flate->size())});
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
    for (size_t i = 1; i < edits.size(); ++i)
        if (edits[i - 1].at + edits[i - 1].length > edits[i].at) return false;

    // Where an old offset lies in the new file: after every edit before it.
    auto moved = [&](long long old) {
        long long shift = 0;
        for (const Edit& e : edits)
            if (e.at < static_cast<size_t>(old)) shift += static_cast<long long>(e.size()) - static_cast<long long>(e.length);
        return old + shift;
    };
    Bytes out;
    size_t bytes = pdf.size();
    for (const Edit& e : edits) bytes += e.size() - e.length;
    out.reserve(bytes + 64);
    size_t from = 0;
    for (const Edit& e : edits) {
        out.insert(out.end(), pdf.begin() + static_cast<std::ptrdiff_t>(from), pdf.begin() + static_cast<std::ptrdiff_t>(e.at));
        if (e.data != nullptr)
            out.insert(out.end(), e.data->begin(), e.data->end());
        else
            out.insert(out.end(), e.with.begin(), e.with.end());
        from = e.at + e.length;
    }
    out.insert(out.end(), pdf.begin() + static_cast<std::ptrdiff_t>(from), pdf.begin() + static_cast<std::ptrdiff_t>(table));
    for (long long i = 0; i < entries; ++i) {
        const size_t e = table + 20 * static_cast<size_t>(i);
        if (offset[i] < 0) {
            out.insert(out.end(), pdf.begin() + static_cast<std::ptrdiff_t>(e), pdf.begin() + static_cast<std::ptrdiff_t>(e + 20));
            continue;
        }
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", moved(offset[i]));
        out.insert(out.end(), entry, entry + 20);
    }
    const size_t trailer = table + 20 * static_cast<size_t>(entries);
    out.insert(out.end(), pdf.begin() + static_cast<std::ptrdiff_t>(trailer), pdf.begin() + static_cast<std::ptrdiff_t>(start_key));
    const std::string tail = "startxref\n" + std::to_string(moved(xref_at)) + "\n%%EOF\n";
    out.insert(out.end(), tail.begin(), tail.end());
    pdf.swap(out);
    return true;
}
