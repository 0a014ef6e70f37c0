#include "config/configuration.h"

#include <charconv>

#include "base/cp1251.h"
#include "config/compound_file.h"
#include "read/dd_reader.h"

namespace orvalen {

namespace {

int Number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() ? value : 0;
}

// The first four values of every object: number, identifier, synonym, comment.
void ReadNamed(const MdValue& list, MdNamed& named) {
    named.number = Number(list.Text(0));
    named.identifier = list.Text(1);
    named.synonym = list.Text(2);
    named.comment = list.Text(3);
}

// An attribute: the four, then its type's letter, length, precision and the object it refers
// to; a catalog's has whether it is periodic at periodicAt.
MdAttribute ReadAttribute(const MdValue& list, std::size_t periodicAt = 0) {
    MdAttribute a;
    ReadNamed(list, a);
    const std::string_view letter = list.Text(4);
    a.type.letter = letter.empty() ? '\0' : letter.front();
    a.type.length = Number(list.Text(5));
    a.type.precision = Number(list.Text(6));
    a.type.target = Number(list.Text(7));
    a.periodic = periodicAt != 0 && list.Text(periodicAt) == "1";
    return a;
}

// The values after a list's name that are lists themselves: its entries.
template <typename Each>
void ForEachEntry(const MdValue* list, Each&& each) {
    if (list == nullptr) return;
    for (std::size_t i = 1; i < list->items.size(); ++i)
        if (list->items[i].isList && list->items[i].Name() != "") each(list->items[i]);
}

std::vector<MdAttribute> Attributes(const MdValue& object, std::string_view name,
                                    std::size_t periodicAt = 0) {
    std::vector<MdAttribute> out;
    ForEachEntry(object.Sublist(name),
                 [&](const MdValue& a) { out.push_back(ReadAttribute(a, periodicAt)); });
    return out;
}

std::vector<int> Refers(const MdValue& object) {
    std::vector<int> out;
    ForEachEntry(object.Sublist("Refers"),
                 [&](const MdValue& r) { out.push_back(Number(r.Text(0))); });
    return out;
}

// Where a catalog's attribute says it is periodic.
constexpr std::size_t kCatalogPeriodic = 10;

}  // namespace

void Configuration::IndexNumbers() {
    byNumber_.clear();
    const auto put = [&](const MdNamed& object, Kind kind, const MdNamed* owner = nullptr) {
        if (object.number > 0) byNumber_.try_emplace(object.number, Found{kind, &object, owner});
    };
    for (const MdAttribute& a : constants) put(a, Kind::kConstant);
    for (const MdAttribute& a : commonAttributes) put(a, Kind::kCommonAttribute);
    for (const MdSelection& s : selections) put(s, Kind::kSelection);
    for (const MdCatalog& c : catalogs) {
        put(c, Kind::kCatalog);
        for (const MdAttribute& a : c.attributes) put(a, Kind::kCatalogAttribute, &c);
    }
    for (const MdDocument& d : documents) {
        put(d, Kind::kDocument);
        for (const MdAttribute& a : d.header) put(a, Kind::kHeaderAttribute, &d);
        for (const MdAttribute& a : d.table) put(a, Kind::kTableAttribute, &d);
    }
    for (const MdRegister& r : registers) {
        put(r, Kind::kRegister);
        for (const MdAttribute& a : r.dimensions) put(a, Kind::kDimension, &r);
        for (const MdAttribute& a : r.resources) put(a, Kind::kResource, &r);
        for (const MdAttribute& a : r.attributes) put(a, Kind::kRegisterAttribute, &r);
    }
    for (const MdJournal& j : journals) {
        put(j, Kind::kJournal);
        for (const MdJournalColumn& c : j.columns) put(c, Kind::kJournalColumn, &j);
    }
    for (const MdEnum& e : enums) {
        put(e, Kind::kEnum);
        for (const MdEnumValue& v : e.values) put(v, Kind::kEnumValue, &e);
    }
}

Configuration::Found Configuration::Find(int number) const {
    const auto it = byNumber_.find(number);
    return it == byNumber_.end() ? Found{} : it->second;
}

const MdAttribute* Configuration::Attribute(int number) const {
    const Found f = Find(number);
    switch (f.kind) {
        case Kind::kConstant:
        case Kind::kCommonAttribute:
        case Kind::kCatalogAttribute:
        case Kind::kHeaderAttribute:
        case Kind::kTableAttribute:
        case Kind::kDimension:
        case Kind::kResource:
        case Kind::kRegisterAttribute:
            return static_cast<const MdAttribute*>(f.object);
        default:
            return nullptr;
    }
}

Configuration ParseConfiguration(std::string_view metadataText) {
    const MdValue top = ParseMetadataText(metadataText);
    if (top.items.empty() || !top.items[0].isList || top.items[0].Name() != "MainDataContDef")
        throw NotAConfiguration("the metadata text does not begin with its description");
    Configuration config;
    for (const MdValue& section : top.items) {
        if (!section.isList) continue;
        const std::string_view name = section.Name();
        if (name == "MainDataContDef") continue;
        if (name == "Consts") {
            ForEachEntry(&section,
                         [&](const MdValue& a) { config.constants.push_back(ReadAttribute(a)); });
        } else if (name == "GenJrnlFldDef") {
            ForEachEntry(&section, [&](const MdValue& a) {
                config.commonAttributes.push_back(ReadAttribute(a));
            });
        } else if (name == "DocSelRefObj") {
            ForEachEntry(&section, [&](const MdValue& s) {
                MdSelection& sel = config.selections.emplace_back();
                ReadNamed(s, sel);
                const std::string_view letter = s.Text(5);
                sel.type.letter = letter.empty() ? '\0' : letter.front();
                sel.type.target = Number(s.Text(6));
                sel.refers = Refers(s);
            });
        } else if (name == "SbCnts") {
            ForEachEntry(&section, [&](const MdValue& c) {
                MdCatalog& catalog = config.catalogs.emplace_back();
                ReadNamed(c, catalog);
                catalog.owner = Number(c.Text(4));
                catalog.codeLength = Number(c.Text(5));
                catalog.descrLength = Number(c.Text(9));
                catalog.attributes = Attributes(c, "Params", kCatalogPeriodic);
            });
        } else if (name == "Documents") {
            ForEachEntry(&section, [&](const MdValue& d) {
                MdDocument& document = config.documents.emplace_back();
                ReadNamed(d, document);
                document.numberLength = Number(d.Text(4));
                document.journal = Number(d.Text(8));
                document.header = Attributes(d, "Head Fields");
                document.table = Attributes(d, "Table Fields");
            });
        } else if (name == "Registers") {
            ForEachEntry(&section, [&](const MdValue& r) {
                MdRegister& reg = config.registers.emplace_back();
                ReadNamed(r, reg);
                reg.dimensions = Attributes(r, "Props");
                reg.resources = Attributes(r, "Figures");
                reg.attributes = Attributes(r, "Flds");
            });
        } else if (name == "Journalisters") {
            ForEachEntry(&section, [&](const MdValue& j) {
                MdJournal& journal = config.journals.emplace_back();
                ReadNamed(j, journal);
                ForEachEntry(j.Sublist("JournalFld"), [&](const MdValue& c) {
                    MdJournalColumn& column = journal.columns.emplace_back();
                    ReadNamed(c, column);
                    column.refers = Refers(c);
                });
            });
        } else if (name == "EnumList") {
            ForEachEntry(&section, [&](const MdValue& e) {
                MdEnum& enumeration = config.enums.emplace_back();
                ReadNamed(e, enumeration);
                ForEachEntry(e.Sublist("EnumVal"), [&](const MdValue& v) {
                    MdEnumValue& value = enumeration.values.emplace_back();
                    ReadNamed(v, value);
                    value.presentation = v.Text(4);
                });
            });
        } else {
            config.skipped.emplace_back(name);
        }
    }
    config.IndexNumbers();
    return config;
}

Configuration ReadConfiguration(std::string_view fileBytes) {
    std::string stream;
    try {
        const CompoundFile file(fileBytes);
        const auto id = file.Find("Metadata/Main MetaData Stream");
        if (!id) throw NotAConfiguration("it holds no metadata stream");
        stream = file.ReadStream(*id);
    } catch (const CompoundFileError& e) {
        throw NotAConfiguration(e.what());
    }
    return ParseConfiguration(MetadataTextOfStream(stream));
}

Configuration ReadConfigurationFile(const std::string& path) {
    const std::shared_ptr<DictionaryText> bytes = ReadDictionaryFile(path);
    return ReadConfiguration(bytes->FileBytes());
}

std::string TypeInWords(const Configuration& config, const MdType& type) {
    const auto reference = [&](const char* kindWord, Configuration::Kind kind) {
        std::string words = Utf8ToCp1251(kindWord);
        const Configuration::Found f = config.Find(type.target);
        if (type.target != 0 && f.kind == kind) words.append(".").append(f.object->identifier);
        return words;
    };
    // A reference names an object whose kind says more than the letter.
    switch (config.Find(type.target).kind) {
        case Configuration::Kind::kCatalog:
            if (type.letter != 'S' && type.letter != 'N' && type.letter != 'D')
                return reference("Справочник", Configuration::Kind::kCatalog);
            break;
        case Configuration::Kind::kDocument:
            if (type.letter != 'S' && type.letter != 'N' && type.letter != 'D')
                return reference("Документ", Configuration::Kind::kDocument);
            break;
        case Configuration::Kind::kEnum:
            if (type.letter != 'S' && type.letter != 'N' && type.letter != 'D')
                return reference("Перечисление", Configuration::Kind::kEnum);
            break;
        default:
            break;
    }
    switch (type.letter) {
        case 'S': {
            std::string words = Utf8ToCp1251("Строка");
            if (type.length > 0) words.append("(").append(std::to_string(type.length)).append(")");
            return words;
        }
        case 'N': {
            std::string words = Utf8ToCp1251("Число");
            words.append("(").append(std::to_string(type.length));
            if (type.precision > 0) words.append(".").append(std::to_string(type.precision));
            return words.append(")");
        }
        case 'D':
            return Utf8ToCp1251("Дата");
        case 'B':
            return reference("Справочник", Configuration::Kind::kCatalog);
        case 'O':
            return reference("Документ", Configuration::Kind::kDocument);
        case 'E':
            return reference("Перечисление", Configuration::Kind::kEnum);
        case 'U':
            return Utf8ToCp1251("Неопределенный");
        case '\0':
            return {};
        default:
            return std::string(1, type.letter);
    }
}

std::string TableCode(Configuration::Kind kind, int number) {
    switch (kind) {
        case Configuration::Kind::kCatalog:
            return "sc" + std::to_string(number);
        case Configuration::Kind::kDocument:
            return "dh" + std::to_string(number);
        case Configuration::Kind::kRegister:
            return "ra" + std::to_string(number);
        default:
            return {};
    }
}

}  // namespace orvalen
