#include "write/config_write.h"

#include "base/cp1251.h"
#include "base/json_text.h"
#include "write/dd_csv.h"
#include "write/dd_json.h"
#include "write/terminal_text.h"

namespace orvalen {
namespace {

void Outline(const DictTree& tree, const ConfigPairing& pairing, const ConfigNodes& added,
             NodeId node, int depth, TextSink& out) {
    const bool isAdded = added.AddedOf(node) != nullptr;
    const std::string caption = isAdded ? added.Caption(node) : tree.Caption(node);
    const std::string note = isAdded ? added.Description(node) : pairing.Note(node);
    const std::string_view shown = WithoutTrailingBlanks(caption);
    if (!shown.empty() || !note.empty()) {
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        AppendTerminalText(shown, out);
        if (!note.empty()) {
            out += "  ";
            AppendTerminalText(note, out);
        }
    }
    out += '\n';
    for (std::size_t row = 0; row < added.ChildCount(node); ++row)
        Outline(tree, pairing, added, added.Child(node, row), depth + 1, out);
}

void Member(const char* name, std::string_view cp1251, TextSink& out, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += name;
    out += "\":";
    AppendJsonString(cp1251, out);
}

void MemberOrNull(const char* name, std::string_view cp1251, TextSink& out) {
    if (cp1251.empty()) {
        out += ",\"";
        out += name;
        out += "\":null";
    } else {
        Member(name, cp1251, out);
    }
}

void Named(const MdNamed& n, std::string_view code, TextSink& out) {
    out += "\"number\":" + std::to_string(n.number);
    MemberOrNull("code", code, out);
    Member("identifier", n.identifier, out);
    Member("synonym", n.synonym, out);
    Member("comment", n.comment, out);
}

void ConfigOf(const DictTree& tree, const ConfigPairing& pairing, const ConfigNodes& added,
              NodeId node, TextSink& out) {
    const Configuration& config = pairing.Config();
    const MdNamed* named = nullptr;
    std::string code;
    std::string type;
    std::string target;
    if (const ConfigNodes::Added* a = added.AddedOf(node)) {
        named = a->object;
        if (a->kind == ConfigNodes::Kind::kPeriodic) {
            const auto* attribute = static_cast<const MdAttribute*>(a->object);
            type = TypeInWords(config, attribute->type);
            target = ReferenceTableCode(config, attribute->type);
        }
    } else if (const ConfigPairing::Field* f = pairing.FieldOf(node)) {
        named = f->attribute;
        code = "sp" + std::to_string(named->number);
        type = TypeInWords(config, f->attribute->type);
        target = ReferenceTableCode(config, f->attribute->type);
    } else if (const ConfigPairing::Table* t = pairing.TableOf(node); t && t->object) {
        named = t->object;
        code = LowerAscii(TrimControls(tree.Entry(node)->Raw(TDDField::Name)));
        type = pairing.TypeOf(node);
    }
    out += ",\"config\":";
    if (named == nullptr) {
        out += "null";
        return;
    }
    out += '{';
    Named(*named, code, out);
    MemberOrNull("type", type, out);
    MemberOrNull("target", target, out);
    out += '}';
}

void Json(const DictTree& tree, const ConfigPairing& pairing, const ConfigNodes& added, NodeId node,
          TextSink& out) {
    const bool isAdded = added.AddedOf(node) != nullptr;
    out += "{\"caption\":";
    AppendJsonString(isAdded ? added.Caption(node) : tree.Caption(node), out);
    out += ",\"image\":" + std::to_string(added.Image(node));
    out += ",\"entry\":";
    const std::optional<TDDEntry> e = isAdded ? std::nullopt : tree.Entry(node);
    if (e)
        WriteEntryJson(*e, out);
    else
        out += "null";
    ConfigOf(tree, pairing, added, node, out);
    out += ",\"children\":[";
    for (std::size_t row = 0; row < added.ChildCount(node); ++row) {
        if (row > 0) out += ',';
        Json(tree, pairing, added, added.Child(node, row), out);
    }
    out += "]}";
}

void Type(const Configuration& config, const MdType& type, TextSink& out) {
    out += ",\"type\":{\"letter\":";
    AppendJsonString(type.letter == '\0' ? std::string() : std::string(1, type.letter), out);
    out += ",\"length\":" + std::to_string(type.length);
    out += ",\"precision\":" + std::to_string(type.precision);
    out += ",\"target\":" + std::to_string(type.target);
    Member("words", TypeInWords(config, type), out);
    MemberOrNull("table", ReferenceTableCode(config, type), out);
    out += '}';
}

void Attributes(const Configuration& config, const char* name, const std::vector<MdAttribute>& list,
                TextSink& out) {
    out += ",\"";
    out += name;
    out += "\":[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        out += '{';
        Named(list[i], "sp" + std::to_string(list[i].number), out);
        Type(config, list[i].type, out);
        out += list[i].periodic ? ",\"periodic\":true}" : ",\"periodic\":false}";
    }
    out += ']';
}

void Numbers(const char* name, const std::vector<int>& numbers, TextSink& out) {
    out += ",\"";
    out += name;
    out += "\":[";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(numbers[i]);
    }
    out += ']';
}

// One list of objects, a line each: [\n{...},\n{...}\n].
template <typename T, typename Each>
void Objects(const char* name, const std::vector<T>& list, bool first, TextSink& out, Each&& each) {
    out += first ? "\"" : ",\n\"";
    out += name;
    out += "\":[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        out += i > 0 ? ",\n{" : "\n{";
        each(list[i]);
        out += '}';
    }
    out += list.empty() ? "]" : "\n]";
}

}  // namespace

void WriteConfiguredOutline(const DictTree& tree, const ConfigPairing& pairing,
                            const ConfigNodes& added, TextSink& out) {
    for (std::size_t row = 0; row < added.ChildCount(kNoNode); ++row)
        Outline(tree, pairing, added, added.Child(kNoNode, row), 0, out);
    out.Flush();
}

void WriteConfiguredJson(const DictTree& tree, const ConfigPairing& pairing,
                         const ConfigNodes& added, TextSink& out) {
    const std::size_t top = added.ChildCount(kNoNode);
    if (top != 1) out += '[';
    for (std::size_t row = 0; row < top; ++row) {
        if (row > 0) out += ',';
        Json(tree, pairing, added, added.Child(kNoNode, row), out);
    }
    if (top != 1) out += ']';
    out += '\n';
    out.Flush();
}

void WriteConfiguredCsv(const DictTree& tree, const ConfigPairing& pairing, TextSink& out) {
    // The rows are the CSV's own, one per entry it writes in tree order; each gets the
    // configuration's columns at its end.
    std::string plain;
    WriteTreeCsv(tree, plain);
    std::vector<NodeId> rows;
    ForEachInTreeOrder(tree, [&](NodeId node) {
        if (tree.HasEntry(node) && tree.EntryInfo(node).csvRow) rows.push_back(node);
    });
    const Configuration& config = pairing.Config();
    std::size_t row = 0;  // 0: the header
    bool quoted = false;
    std::size_t from = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const char c = plain[i];
        if (c == '"') quoted = !quoted;
        if (quoted || c != '\r' || i + 1 >= plain.size() || plain[i + 1] != '\n') continue;
        out += std::string_view(plain).substr(from, i - from);
        if (row == 0) {
            out += ",identifier,synonym,configured type,target";
        } else if (row - 1 < rows.size()) {
            const NodeId node = rows[row - 1];
            const ConfigPairing::Field* f = pairing.FieldOf(node);
            const ConfigPairing::Table* t = pairing.TableOf(node);
            const MdNamed* named = f != nullptr ? f->attribute : t != nullptr ? t->object : nullptr;
            const auto field = [&](std::string_view cp1251) {
                out += ',';
                AppendCsvField(Cp1251ToUtf8(cp1251), out);
            };
            field(named != nullptr ? std::string_view(named->identifier) : std::string_view());
            field(named != nullptr ? std::string_view(named->synonym) : std::string_view());
            const MdAttribute* attribute = f != nullptr ? f->attribute : nullptr;
            field(attribute != nullptr ? TypeInWords(config, attribute->type)
                                       : pairing.TypeOf(node));
            field(attribute != nullptr ? ReferenceTableCode(config, attribute->type)
                                       : std::string());
        } else {
            out += ",,,,";
        }
        out += "\r\n";
        ++row;
        from = i + 2;
        ++i;
    }
    out += std::string_view(plain).substr(from);
    out.Flush();
}

void WriteConfigurationJson(const Configuration& config, TextSink& out) {
    out += '{';
    Objects("constants", config.constants, true, out, [&](const MdAttribute& a) {
        Named(a, "", out);
        Type(config, a.type, out);
    });
    Objects("commonAttributes", config.commonAttributes, false, out, [&](const MdAttribute& a) {
        Named(a, "sp" + std::to_string(a.number), out);
        Type(config, a.type, out);
    });
    Objects("selections", config.selections, false, out, [&](const MdSelection& s) {
        Named(s, "", out);
        Type(config, s.type, out);
        Numbers("refers", s.refers, out);
    });
    Objects("catalogs", config.catalogs, false, out, [&](const MdCatalog& c) {
        Named(c, TableCode(Configuration::Kind::kCatalog, c.number), out);
        out += ",\"owner\":" + std::to_string(c.owner);
        out += ",\"codeLength\":" + std::to_string(c.codeLength);
        out += ",\"descrLength\":" + std::to_string(c.descrLength);
        Attributes(config, "attributes", c.attributes, out);
    });
    Objects("documents", config.documents, false, out, [&](const MdDocument& d) {
        Named(d, TableCode(Configuration::Kind::kDocument, d.number), out);
        Member("tablePartCode", "dt" + std::to_string(d.number), out);
        out += ",\"journal\":" + std::to_string(d.journal);
        out += ",\"numberLength\":" + std::to_string(d.numberLength);
        Attributes(config, "header", d.header, out);
        Attributes(config, "tablePart", d.table, out);
    });
    Objects("registers", config.registers, false, out, [&](const MdRegister& r) {
        Named(r, TableCode(Configuration::Kind::kRegister, r.number), out);
        Member("totalsCode", "rg" + std::to_string(r.number), out);
        Attributes(config, "dimensions", r.dimensions, out);
        Attributes(config, "resources", r.resources, out);
        Attributes(config, "attributes", r.attributes, out);
    });
    Objects("journals", config.journals, false, out, [&](const MdJournal& j) {
        Named(j, "", out);
        out += ",\"columns\":[";
        for (std::size_t i = 0; i < j.columns.size(); ++i) {
            out += i > 0 ? ",{" : "{";
            Named(j.columns[i], "", out);
            Numbers("refers", j.columns[i].refers, out);
            out += '}';
        }
        out += ']';
    });
    Objects("enumerations", config.enums, false, out, [&](const MdEnum& e) {
        Named(e, "", out);
        out += ",\"values\":[";
        for (std::size_t i = 0; i < e.values.size(); ++i) {
            out += i > 0 ? ",{" : "{";
            Named(e.values[i], "", out);
            Member("presentation", e.values[i].presentation, out);
            out += '}';
        }
        out += ']';
    });
    out += ",\n\"skipped\":[";
    for (std::size_t i = 0; i < config.skipped.size(); ++i) {
        if (i > 0) out += ',';
        AppendJsonString(config.skipped[i], out);
    }
    out += "]}\n";
    out.Flush();
}

}  // namespace orvalen
