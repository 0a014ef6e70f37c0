/*
 * Prints a list of dictionary changes to a TextSink, either as one line a change for people or as
 * one JSON object with each change on its own line. Both writers go through the list once, in the
 * order given, and flush the sink at the end. The text form lowers, escapes and cuts long values,
 * with one starting point chosen for both sides of a change; the JSON form leaves the entries to
 * WriteEntryJson.
 */
#include "dd_diff_write.h"

#include <algorithm>
#include <string>

#include "cp1251.h"
#include "dd_json.h"
#include "json_text.h"
#include "terminal_text.h"

namespace orvalen {
namespace {

constexpr std::size_t kShown = 120;  // characters of a value shown on a line

// A value for people: UTF-8, Latin capitals lowered, line breaks shown as \n and other
// controls escaped, a long one cut to kShown characters from `from` on, with an ellipsis where
// characters are left out. Only what is shown is copied, however long the value.
void AppendShown(std::string_view raw, TextSink& out, std::size_t from = 0) {
    from = std::min(from, raw.size());
    // At most 120 characters are taken: a value of 300 with from at 80 shows 80 to 199, with an
    // ellipsis at both ends.
    const std::size_t shown = std::min(raw.size(), from + kShown);
    const std::string lowered = LowerAscii(raw.substr(from, shown - from));
    // A view, so that the substr calls below copy nothing.
    const std::string_view text = lowered;
    out += from > 0 ? "«…" : "«";
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        AppendTerminalText(text.substr(start, i - start), out);
        // A CR just before an LF writes nothing and leaves the mark to the LF, so the pair shows
        // as one \n. A lone CR, or one that the cut parted from its LF, gets a mark of its own.
        if (c == '\n' || i + 1 == text.size() || text[i + 1] != '\n') out += "\\n";
        start = i + 1;
    }
    AppendTerminalText(text.substr(start), out);
    out += raw.size() > shown ? "…»" : "»";
}

// Where two long values that differ are shown from: a little before their first difference
// when it would fall beyond what a line shows, so that the line shows what changed.
std::size_t ShownFrom(std::string_view a, std::string_view b) {
    constexpr std::size_t kBefore = 20;
    // std::mismatch stops at the end of the shorter value, so common never passes either length.
    // Case is ignored because values are shown lowered, where a difference of case alone would not
    // be visible.
    const std::size_t common = static_cast<std::size_t>(
        std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return LowerAscii(x) == LowerAscii(y); })
            .first -
        a.begin());
    // With the first difference at 99 both values show from 0; at 100 they show from 80, which
    // puts the difference 20 characters in. The subtraction can't wrap, since common is at least
    // 100 there.
    return common + kBefore < kShown ? 0 : common - kBefore;
}

void AppendOccurrence(std::uint32_t occurrence, TextSink& out) {
    // An occurrence of 0 or 1 adds nothing; 2 shows as #2 after the name.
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
        out += e.Info().changeNoun;
        if (c.kind != dkHeader) {
            out += ' ';
            if (c.table != nullptr) {
                AppendTerminalText(ChangeName(*c.table), out);
                AppendOccurrence(c.tableOccurrence, out);
                out += '.';
            }
            AppendTerminalText(ChangeName(e), out);
            AppendOccurrence(c.occurrence, out);
        } else if (c.type != DictChange::Type::Changed) {
            out += ' ';
            AppendShown(ChangeName(e), out);
        }
        if (c.type == DictChange::Type::Changed) {
            // A colon leads to the first differing value and a comma to each later one. Both
            // entries are dereferenced below, so a Changed item must carry both.
            const char* separator = ": ";
            for (const TDDField field : DifferingFields(*c.oldEntry, *c.newEntry)) {
                out += separator;
                separator = ", ";
                out += FieldName(field);
                out += ' ';
                const std::string_view before = TrimmedValue(*c.oldEntry, field);
                const std::string_view after = TrimmedValue(*c.newEntry, field);
                // One starting point serves both sides, so the two excerpts begin at the same
                // place and can be compared.
                const std::size_t from = ShownFrom(before, after);
                AppendShown(before, out, from);
                out += " → ";
                AppendShown(after, out, from);
            }
        } else {
            const std::string_view descr = TrimmedValue(e, TDDField::Descr);
            if (!descr.empty()) {
                out += ' ';
                AppendShown(descr, out);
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
    // The line break goes before each change, so no comma is left after the last one.
    const char* separator = "\n";
    for (const DictChange& c : changes) {
        out += separator;
        separator = ",\n";
        out += "{\"change\":\"";
        out += c.type == DictChange::Type::Added     ? "added"
               : c.type == DictChange::Type::Removed ? "removed"
                                                     : "changed";
        out += "\",\"kind\":\"";
        out += KindInfo(c.kind).word;
        out += "\",\"table\":";
        if (c.table != nullptr)
            AppendJsonString(ChangeName(*c.table), out);
        else
            out += "null";
        out += ",\"name\":";
        AppendJsonString(ChangeName(c.Entry()), out);
        // Both keys are written for every change, with null for a side that has no entry, so a
        // reader finds the same keys each time.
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
            for (const TDDField field :
                 DifferingFields(*c.oldEntry, *c.newEntry)) {  // NOLINT(clang-analyzer-core.*)
                out += comma;
                comma = ",";
                out += '"';
                out += FieldName(field);
                out += '"';
            }
        }
        out += "]}";
    }
    // With no changes the list closes as [] on the opening line.
    out += changes.empty() ? "]}\n" : "\n]}\n";
    out.Flush();
}

}  // namespace orvalen
