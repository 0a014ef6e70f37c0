#include "dd_diff_write.h"

#include <algorithm>
#include <array>
#include <string>

#include "cp1251.h"
#include "dd_json.h"
#include "json_text.h"

namespace orvalen {
namespace {

// The kinds as the JSON of a change names them.
constexpr std::array<const char*, kKinds> kKindWords = {"header", "table", "field", "index",
                                                        "procedure"};

constexpr std::size_t kShown = 120;  // characters of a value shown on a line

// A value for people: UTF-8, line breaks shown as \n, a long one cut to kShown characters
// from `from` on, with an ellipsis where characters are left out.
void AppendShown(std::string_view cp1251, TextSink& out, std::size_t from = 0) {
    std::string utf8;
    from = std::min(from, cp1251.size());
    const std::size_t shown = std::min(cp1251.size(), from + kShown);
    for (std::size_t i = from; i < shown; ++i) {
        const char c = cp1251[i];
        if (c == '\r' && i + 1 < shown && cp1251[i + 1] == '\n') continue;
        if (c == '\r' || c == '\n') {
            utf8 += "\\n";
        } else {
            AppendCp1251AsUtf8(std::string_view(&c, 1), utf8);
        }
    }
    out += from > 0 ? "«…" : "«";
    out += utf8;
    out += cp1251.size() > shown ? "…»" : "»";
}

// Where two long values that differ are shown from: a little before their first difference
// when it would fall beyond what a line shows, so that the line shows what changed.
std::size_t ShownFrom(std::string_view a, std::string_view b) {
    constexpr std::size_t kBefore = 20;
    const std::size_t common = static_cast<std::size_t>(
        std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    return common + kBefore < kShown ? 0 : common - kBefore;
}

void AppendOccurrence(std::uint32_t occurrence, TextSink& out) {
    if (occurrence <= 1) return;
    out += '#';
    out += std::to_string(occurrence);
}

}  // namespace

void WriteDiffText(const std::vector<DictChange>& changes, TextSink& out) {
    for (const DictChange& c : changes) {
        const TDDEntry& e = c.Entry();
        out += c.type == DictChange::Type::Added     ? "+ "
               : c.type == DictChange::Type::Removed ? "- "
                                                     : "~ ";
        const char* noun = e.Info().noun;
        out += noun != nullptr ? noun : "Заголовок";
        if (c.kind != dkHeader) {
            out += ' ';
            if (c.table != nullptr) {
                AppendCp1251AsUtf8(ChangeName(*c.table), out);
                AppendOccurrence(c.tableOccurrence, out);
                out += '.';
            }
            AppendCp1251AsUtf8(ChangeName(e), out);
            AppendOccurrence(c.occurrence, out);
        } else if (c.type != DictChange::Type::Changed) {
            out += ' ';
            AppendShown(ChangeName(e), out);
        }
        if (c.type == DictChange::Type::Changed) {
            const char* separator = ": ";
            for (const char* name : DifferingFields(*c.oldEntry, *c.newEntry)) {
                out += separator;
                separator = ", ";
                out += name;
                out += ' ';
                const std::string before = LowerAscii(TrimmedValue(*c.oldEntry, name));
                const std::string after = LowerAscii(TrimmedValue(*c.newEntry, name));
                const std::size_t from = ShownFrom(before, after);
                AppendShown(before, out, from);
                out += " → ";
                AppendShown(after, out, from);
            }
        } else {
            const std::string_view descr = TrimmedValue(e, "Descr");
            if (!descr.empty()) {
                out += ' ';
                AppendShown(LowerAscii(descr), out);
            }
        }
        out += '\n';
    }
    out.Flush();
}

void WriteDiffJson(std::string_view oldPath, std::string_view newPath,
                   const std::vector<DictChange>& changes, TextSink& out) {
    out += "{\"old\":";
    AppendJsonUtf8String(oldPath, out);
    out += ",\"new\":";
    AppendJsonUtf8String(newPath, out);
    out += ",\"changes\":[";
    const char* separator = "\n";
    for (const DictChange& c : changes) {
        out += separator;
        separator = ",\n";
        out += "{\"change\":\"";
        out += c.type == DictChange::Type::Added     ? "added"
               : c.type == DictChange::Type::Removed ? "removed"
                                                     : "changed";
        out += "\",\"kind\":\"";
        out += kKindWords[c.kind];
        out += "\",\"table\":";
        if (c.table != nullptr)
            AppendJsonString(ChangeName(*c.table), out);
        else
            out += "null";
        out += ",\"name\":";
        AppendJsonString(ChangeName(c.Entry()), out);
        out += ",\"old\":";
        if (c.oldEntry != nullptr)
            WriteEntryJson(*c.oldEntry, out);
        else
            out += "null";
        out += ",\"new\":";
        if (c.newEntry != nullptr)
            WriteEntryJson(*c.newEntry, out);
        else
            out += "null";
        out += ",\"differs\":[";
        if (c.type == DictChange::Type::Changed) {
            const char* comma = "";
            // A change has both entries, which the analyzer cannot follow through the type.
            for (const char* name :
                 DifferingFields(*c.oldEntry, *c.newEntry)) {  // NOLINT(clang-analyzer-core.*)
                out += comma;
                comma = ",";
                out += '"';
                out += name;
                out += '"';
            }
        }
        out += "]}";
    }
    out += changes.empty() ? "]}\n" : "\n]}\n";
    out.Flush();
}

}  // namespace orvalen
