// The mid-end's text helpers: file-name endings, word lists, numbers as typed, and the closest name.
#include "text.h"

#include <algorithm>
#include <limits>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace sessiontext {

bool endsWith(const std::string& s, const std::string& tail)
{
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

std::string joinWords(const std::vector<std::string>& words, const char* last)
{
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += i + 1 == words.size() ? std::string(" ") + last + " " : ", ";
        out += words[i];
    }
    return out;
}

std::string numberText(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string lowerCase(const std::string& s)
{
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool parseNumbers(const std::string& text, std::size_t count, std::vector<double>& out)
{
    out.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        if (part.empty() || std::isspace(static_cast<unsigned char>(part[0])) || *end != '\0' || !std::isfinite(v))
            return false;
        out.push_back(v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out.size() == count;
}

}  // namespace sessiontext

std::string closestName(const std::string& typed, const std::vector<std::string>& names)
{
    // Levenshtein's edit distance, one row at a time; the last row holds the distance from a to every
    // start of b (b's first j letters at j), so its least entry says how near a is to beginning b.
    auto lastRow = [](const std::string& a, const std::string& b) {
        std::vector<std::size_t> row(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t up = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = up;
            }
        }
        return row;
    };
    auto letters = [](const std::string& name) { return name.size() - std::min(name.find_first_not_of('-'), name.size()); };
    const std::string t = sessiontext::lowerCase(typed);
    const std::size_t typed_letters = letters(t);
    std::string best;
    std::size_t best_distance = std::numeric_limits<std::size_t>::max();
    for (const std::string& n : names) {
        const std::vector<std::size_t> cut_short = lastRow(t, n);
        // A slip of a few letters in the whole name: at most a third of the typed length, one at least.
        std::size_t d = cut_short.back();
        if (d > std::max<std::size_t>(1, typed.size() / 3)) d = std::numeric_limits<std::size_t>::max();
        // A name cut short (--copy for --copies) or written out further (--resolution for --reso): the typed
        // word near the start of the name, or the name near the start of the typed word, within a third of
        // the shorter's letters (three at least).
        const std::size_t shorter = std::min(typed_letters, letters(n));
        if (shorter >= 3) {
            const std::vector<std::size_t> written_out = lastRow(n, t);
            const std::size_t near_start = std::min(*std::min_element(cut_short.begin(), cut_short.end()),
                                                    *std::min_element(written_out.begin(), written_out.end()));
            if (near_start <= std::max<std::size_t>(1, shorter / 3)) d = std::min(d, near_start);
        }
        if (d < best_distance) {   // the first of the nearest
            best = n;
            best_distance = d;
        }
    }
    return best;
}
