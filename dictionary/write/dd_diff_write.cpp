#include "write/dd_diff_write.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "base/cp1251.h"
#include "base/in_parallel.h"
#include "base/json_text.h"
#include "write/dd_json.h"
#include "write/terminal_text.h"

namespace orvalen {
namespace {

constexpr std::size_t kShown = 120;  // characters of a value shown on a line

// A value for people: UTF-8, Latin capitals lowered, line breaks shown as \n and other
// controls escaped, a long one cut to kShown characters from `from` on, with an ellipsis where
// characters are left out. Only what is shown is copied, however long the value.
void AppendShown(std::string_view raw, TextSink& out, std::size_t from = 0) {
    from = std::min(from, raw.size());
    const std::size_t shown = std::min(raw.size(), from + kShown);
    const std::string lowered = LowerAscii(raw.substr(from, shown - from));
    const std::string_view text = lowered;
    out += from > 0 ? "«…" : "«";
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        AppendTerminalText(text.substr(start, i - start), out);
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
    const std::size_t common = LoweredCommonPrefix(a, b);
    return common + kBefore < kShown ? 0 : common - kBefore;
}

void AppendOccurrence(std::uint32_t occurrence, TextSink& out) {
    if (occurrence <= 1) return;
    out += '#';
    out += std::to_string(occurrence);
}

// One change without its line break: "+", "-", "~" or ">", the kind, table.name, and for a
// change each differing value as «old» → «new»; an added, removed or renumbered entry shows its
// description.
void AppendChange(const ChangeSides& sides, const DictChange& c, TextSink& out) {
    const TreeEntry own = sides.Own(c);
    const TDDEntry& e = *own;
    out += c.type == DictChange::Type::Added        ? "+ "
           : c.type == DictChange::Type::Removed    ? "- "
           : c.type == DictChange::Type::Renumbered ? "> "
                                                    : "~ ";
    out += e.Info().changeNoun;
    if (c.kind != dkHeader) {
        out += ' ';
        if (const TreeEntry table = sides.Table(c)) {
            AppendTerminalText(ChangeName(*table), out);
            AppendOccurrence(c.tableOccurrence, out);
            out += '.';
        }
        if (c.type == DictChange::Type::Renumbered) {
            AppendTerminalText(ChangeName(*sides.Old(c)), out);
            out += " → ";
        }
        AppendTerminalText(ChangeName(e), out);
        AppendOccurrence(c.occurrence, out);
    } else if (c.type != DictChange::Type::Changed) {
        out += ' ';
        AppendShown(ChangeName(e), out);
    }
    if (c.type != DictChange::Type::Changed) {
        const std::string_view descr = TrimmedValue(e, TDDField::Descr);
        if (!descr.empty()) {
            out += ' ';
            AppendShown(descr, out);
        }
    }
    if (c.type != DictChange::Type::Changed && c.type != DictChange::Type::Renumbered) return;
    const TreeEntry oldEntry = sides.Old(c);
    const char* separator = ": ";
    for (const TDDField field : DifferingFields(*oldEntry, e)) {
        out += separator;
        separator = ", ";
        out += FieldName(field);
        out += ' ';
        const std::string_view before = TrimmedValue(*oldEntry, field);
        const std::string_view after = TrimmedValue(e, field);
        const std::size_t from = ShownFrom(before, after);
        AppendShown(before, out, from);
        out += " → ";
        AppendShown(after, out, from);
    }
}

}  // namespace

void WriteChangeLine(const ChangeSides& sides, const DictChange& change, TextSink& out) {
    AppendChange(sides, change, out);
}

namespace {

// The changes of one table with its members, of the header, or of what hangs on no table.
struct Group {
    std::size_t begin;
    std::size_t end;
    // Empty for the header and for what hangs on no table; a table's own change first gives
    // it only when asked for (Table), since most groups of a large comparison are such.
    TreeEntry table;
    std::uint32_t tableOccurrence;
    bool wholeTable;  // a table added or removed with all it holds
    bool ownTable;    // the first change is the table's own

    bool HasTable() const { return ownTable || static_cast<bool>(table); }
    TreeEntry Table(const ChangeSides& sides, const std::vector<DictChange>& changes) const {
        return ownTable ? sides.Own(changes[begin]) : table;
    }
};

// Each group of the changes [from, to) in order, found as it comes: a comparison of millions of
// tables has millions. from and to stand at the starts of groups (or the end).
template <typename Visit>
void ForEachGroup(const ChangeSides& sides, const std::vector<DictChange>& changes,
                  std::size_t from, std::size_t to, Visit&& visit) {
    for (std::size_t begin = from; begin < to;) {
        std::size_t end = begin + 1;
        while (end < to && changes[end].Group() == changes[begin].Group()) ++end;
        Group g{begin, end, {}, 1, false, false};
        const DictChange& first = changes[begin];
        if (first.kind == dkTable) {
            g.ownTable = true;
            g.tableOccurrence = first.occurrence;
            g.wholeTable = first.type != DictChange::Type::Changed;
        } else {
            g.table = sides.Table(first);
            if (g.table) g.tableOccurrence = first.tableOccurrence;
        }
        visit(g);
        begin = end;
    }
}

// ": полей N, индексов M" of a table added or removed, and its procedures when it has some.
void AppendMemberCounts(const std::vector<DictChange>& changes, const Group& g, TextSink& out) {
    std::array<std::size_t, kKinds> counts{};
    for (std::size_t k = g.begin + 1; k < g.end; ++k) ++counts[changes[k].kind];
    out += ": полей " + std::to_string(counts[dkField]);
    out += ", индексов " + std::to_string(counts[dkIndex]);
    if (counts[dkProcedure] > 0) out += ", процедур " + std::to_string(counts[dkProcedure]);
}

// "Таблиц: +A −R ~C; полей: +A −R ~C >N; индексов: ...": tables added, removed, and on both
// sides with a change of their own or of their members; the members of tables on both sides
// and of none (those of a table added or removed are counted on its line), and procedures when
// there are some.
void AppendSummary(const ChangeSides& sides, const std::vector<DictChange>& changes,
                   TextSink& out) {
    constexpr std::size_t kTypes = 4;
    std::array<std::array<std::size_t, kTypes>, kKinds> counts{};
    std::size_t changedTables = 0;
    ForEachGroup(sides, changes, 0, changes.size(), [&](const Group& g) {
        if (g.wholeTable) {
            ++counts[dkTable][static_cast<std::size_t>(changes[g.begin].type)];
            return;
        }
        if (g.HasTable()) ++changedTables;
        for (std::size_t k = g.begin; k < g.end; ++k)
            if (changes[k].kind != dkTable)
                ++counts[changes[k].kind][static_cast<std::size_t>(changes[k].type)];
    });
    const auto count = [&](TDDKind kind, DictChange::Type type) {
        return std::to_string(counts[kind][static_cast<std::size_t>(type)]);
    };
    const auto members = [&](const char* words, TDDKind kind) {
        out += words;
        out += ": +" + count(kind, DictChange::Type::Added);
        out += " −" + count(kind, DictChange::Type::Removed);
        out += " ~" + count(kind, DictChange::Type::Changed);
        if (kind != dkProcedure) out += " >" + count(kind, DictChange::Type::Renumbered);
    };
    out += "Таблиц: +" + count(dkTable, DictChange::Type::Added);
    out += " −" + count(dkTable, DictChange::Type::Removed);
    out += " ~" + std::to_string(changedTables);
    members("; полей", dkField);
    members("; индексов", dkIndex);
    const std::array<std::size_t, kTypes>& procedures = counts[dkProcedure];
    if (std::any_of(procedures.begin(), procedures.end(), [](std::size_t n) { return n > 0; }))
        members("; процедур", dkProcedure);
    out += '\n';
}

// One group, a blank line first: the header's change, a table added or removed as one line
// (its members under it when verbose), a table's changes under its name and description, or
// the changes of what hangs on no table.
void AppendGroup(const ChangeSides& sides, const std::vector<DictChange>& changes, const Group& g,
                 bool verbose, TextSink& out) {
    out += '\n';
    const DictChange& first = changes[g.begin];
    if (g.wholeTable) {
        AppendChange(sides, first, out);
        AppendMemberCounts(changes, g, out);
        out += '\n';
        if (verbose)
            for (std::size_t k = g.begin + 1; k < g.end; ++k) {
                out += "  ";
                AppendChange(sides, changes[k], out);
                out += '\n';
            }
        return;
    }
    const char* indent = "";
    if (g.HasTable()) {
        const TreeEntry table = g.Table(sides, changes);
        AppendTerminalText(ChangeName(*table), out);
        AppendOccurrence(g.tableOccurrence, out);
        const std::string_view descr = TrimmedValue(*table, TDDField::Descr);
        if (!descr.empty()) {
            out += ' ';
            AppendTerminalText(LowerAscii(descr), out);
        }
        out += '\n';
        indent = "  ";
    }
    for (std::size_t k = g.begin; k < g.end; ++k) {
        out += indent;
        AppendChange(sides, changes[k], out);
        out += '\n';
    }
}

constexpr std::size_t kRound = std::size_t{1} << 15;  // changes a thread writes in a round

// The start of the first group at or after at, or the end.
std::size_t GroupBoundary(const std::vector<DictChange>& changes, std::size_t at) {
    if (at >= changes.size()) return changes.size();
    while (at > 0 && at < changes.size() && changes[at].Group() == changes[at - 1].Group()) ++at;
    return at;
}

}  // namespace

std::string DiffSummary(const ChangeSides& sides, const std::vector<DictChange>& changes) {
    std::string line;
    if (changes.empty()) return line;
    {
        StringSink sink(line);
        AppendSummary(sides, changes, sink);
        sink.Flush();
    }
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

void WriteDiffText(const ChangeSides& sides, const std::vector<DictChange>& changes, TextSink& out,
                   bool verbose) {
    if (changes.empty()) return;
    AppendSummary(sides, changes, out);
    const std::size_t workers = ParallelWorkers();
    if (workers == 1 || changes.size() < 2 * kRound) {
        ForEachGroup(sides, changes, 0, changes.size(),
                     [&](const Group& g) { AppendGroup(sides, changes, g, verbose, out); });
        out.Flush();
        return;
    }
    // Millions of changes: a few threads write the groups of a round each into a text of its
    // own, which go out in order; a round holds a bounded number of changes.
    std::vector<std::string> texts(workers);
    std::vector<std::size_t> cuts(workers + 1);
    for (std::size_t begin = 0; begin < changes.size();) {
        const std::size_t end = GroupBoundary(changes, begin + kRound * workers);
        for (std::size_t w = 0; w <= workers; ++w)
            cuts[w] = std::max(begin, GroupBoundary(changes, begin + (end - begin) * w / workers));
        InParallel(workers, [&](std::size_t w) {
            texts[w].clear();
            StringSink sink(texts[w]);
            ForEachGroup(sides, changes, cuts[w], std::max(cuts[w], cuts[w + 1]),
                         [&](const Group& g) { AppendGroup(sides, changes, g, verbose, sink); });
            sink.Flush();
        });
        for (const std::string& text : texts) out += text;
        begin = end;
    }
    out.Flush();
}

namespace {

// One change as the JSON gives it: {"change", "kind", "table", "name", "old", "new", "differs"}.
void AppendJsonChange(const ChangeSides& sides, const DictChange& c, TextSink& out) {
    out += "{\"change\":\"";
    out += c.type == DictChange::Type::Added        ? "added"
           : c.type == DictChange::Type::Removed    ? "removed"
           : c.type == DictChange::Type::Renumbered ? "renumbered"
                                                    : "changed";
    out += "\",\"kind\":\"";
    out += KindInfo(c.kind).word;
    out += "\",\"table\":";
    if (const TreeEntry table = sides.Table(c))
        AppendJsonString(ChangeName(*table), out);
    else
        out += "null";
    const TreeEntry oldEntry = sides.Old(c);
    const TreeEntry newEntry = sides.New(c);
    out += ",\"name\":";
    AppendJsonString(ChangeName(newEntry ? *newEntry : *oldEntry), out);
    out += ",\"old\":";
    if (oldEntry)
        WriteEntryJson(*oldEntry, out);
    else
        out += "null";
    out += ",\"new\":";
    if (newEntry)
        WriteEntryJson(*newEntry, out);
    else
        out += "null";
    out += ",\"differs\":[";
    if (c.type == DictChange::Type::Changed || c.type == DictChange::Type::Renumbered) {
        const char* comma = "";
        if (c.type == DictChange::Type::Renumbered) {
            out += "\"Name\"";
            comma = ",";
        }
        // A change has both entries, which the analyzer cannot follow through the type.
        for (const TDDField field :
             DifferingFields(*oldEntry, *newEntry)) {  // NOLINT(clang-analyzer-core.*)
            out += comma;
            comma = ",";
            out += '"';
            out += FieldName(field);
            out += '"';
        }
    }
    out += "]}";
}

}  // namespace

void WriteDiffJson(std::string_view oldPath, std::string_view newPath, const ChangeSides& sides,
                   const std::vector<DictChange>& changes, TextSink& out) {
    out += "{\"old\":";
    AppendJsonUtf8String(oldPath, out);
    out += ",\"new\":";
    AppendJsonUtf8String(newPath, out);
    out += ",\"changes\":[";
    const auto write = [&](std::size_t from, std::size_t to, TextSink& into) {
        for (std::size_t k = from; k < to; ++k) {
            into += k == 0 ? "\n" : ",\n";
            AppendJsonChange(sides, changes[k], into);
        }
    };
    // A change of JSON holds both entries whole: fewer of them to a round than the text's.
    constexpr std::size_t kJsonRound = kRound / 4;
    const std::size_t workers = ParallelWorkers();
    if (workers == 1 || changes.size() < 2 * kRound) {
        write(0, changes.size(), out);
    } else {
        // As the text does: a few threads write a round each into a text of its own, which go
        // out in order.
        std::vector<std::string> texts(workers);
        for (std::size_t begin = 0; begin < changes.size(); begin += kJsonRound * workers) {
            InParallel(workers, [&](std::size_t w) {
                texts[w].clear();
                StringSink sink(texts[w]);
                const std::size_t from = std::min(changes.size(), begin + kJsonRound * w);
                write(from, std::min(changes.size(), from + kJsonRound), sink);
                sink.Flush();
            });
            for (const std::string& text : texts) out += text;
        }
    }
    out += changes.empty() ? "]}\n" : "\n]}\n";
    out.Flush();
}

}  // namespace orvalen
