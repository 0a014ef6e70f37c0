#pragma once
// A configuration (the 1Cv7.MD file beside a dictionary): its objects with the numbers the
// dictionary's codes are made of (catalog 20 is table sc20, its attribute 19 field sp19), their
// identifiers, synonyms, comments and types. Text is Windows-1251 bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/metadata_text.h"

namespace orvalen {

// What a value of an attribute is: its letter in the configuration, the length and precision
// of a string or number, and for a reference the number of the object it refers to (0: any
// object of its kind).
struct MdType {
    char letter = '\0';  // 'S' string, 'N' number, 'D' date, 'B' catalog, 'O' document,
                         // 'E' enumeration, 'U' undefined; others are kept as they are
    int length = 0;
    int precision = 0;
    int target = 0;
};

// The part every object and attribute has: its number, identifier, synonym and comment.
struct MdNamed {
    int number = 0;
    std::string identifier;
    std::string synonym;
    std::string comment;
};

struct MdAttribute : MdNamed {
    MdType type;
    bool periodic = false;  // a catalog's attribute whose values are kept by date in _1SCONST
};

struct MdCatalog : MdNamed {
    int owner = 0;  // the catalog it is subordinate to, 0 for none
    int codeLength = 0;
    int descrLength = 0;
    std::vector<MdAttribute> attributes;
};

struct MdDocument : MdNamed {
    int journal = 0;
    int numberLength = 0;
    std::vector<MdAttribute> header;
    std::vector<MdAttribute> table;  // the attributes of the table part
};

struct MdRegister : MdNamed {
    std::vector<MdAttribute> dimensions;
    std::vector<MdAttribute> resources;
    std::vector<MdAttribute> attributes;
};

// A journal's column: what attributes of the journal's documents it shows.
struct MdJournalColumn : MdNamed {
    std::vector<int> refers;
};

struct MdJournal : MdNamed {
    std::vector<MdJournalColumn> columns;
};

struct MdEnumValue : MdNamed {
    std::string presentation;
};

struct MdEnum : MdNamed {
    std::vector<MdEnumValue> values;
};

// A selection criterion of documents (kept in _1SCRDOC by its number): the attributes it is
// made of.
struct MdSelection : MdNamed {
    MdType type;
    std::vector<int> refers;
};

class Configuration {
  public:
    // What a number stands for.
    enum class Kind : std::uint8_t {
        kNone,
        kConstant,
        kCommonAttribute,  // an attribute every document has, a field of _1SJOURN
        kSelection,
        kCatalog,
        kCatalogAttribute,
        kDocument,
        kHeaderAttribute,
        kTableAttribute,
        kRegister,
        kDimension,
        kResource,
        kRegisterAttribute,
        kJournal,
        kJournalColumn,
        kEnum,
        kEnumValue,
    };
    struct Found {
        Kind kind = Kind::kNone;
        const MdNamed* object = nullptr;  // the object or attribute of that number
        const MdNamed* owner = nullptr;   // the object an attribute, column or value belongs to
    };

    Configuration() = default;
    // The index points into the lists: moved, they stay where they are; copied, they would not.
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;
    Configuration(Configuration&&) = default;
    Configuration& operator=(Configuration&&) = default;

    std::vector<MdAttribute> constants;
    std::vector<MdAttribute> commonAttributes;
    std::vector<MdSelection> selections;
    std::vector<MdCatalog> catalogs;
    std::vector<MdDocument> documents;
    std::vector<MdRegister> registers;
    std::vector<MdJournal> journals;
    std::vector<MdEnum> enums;
    // The names of the lists of the metadata that the reading passed over.
    std::vector<std::string> skipped;

    // Indexes every number; to be called once the lists are filled (the readers do).
    void IndexNumbers();
    Found Find(int number) const;
    // The attribute of a number, with its owner; kind kNone when the number is none.
    const MdAttribute* Attribute(int number) const;

  private:
    std::unordered_map<int, Found> byNumber_;
};

// Reads the configuration from the bytes of a 1Cv7.MD file. Throws NotAConfiguration when they
// are not a compound file, hold no metadata stream, or its text is not a configuration's.
Configuration ReadConfiguration(std::string_view fileBytes);
// The same from the metadata stream's text alone (after its length).
Configuration ParseConfiguration(std::string_view metadataText);
// Reads the file at path (EInOutError when it cannot be read), then as above.
Configuration ReadConfigurationFile(const std::string& path);

// A type in words, Windows-1251: "Строка(10)", "Число(15.2)", "Дата", "Справочник.Контрагенты",
// "Документ", "Перечисление.ВидДокумента", "Неопределенный".
std::string TypeInWords(const Configuration& config, const MdType& type);
// The dictionary's code of the table an object's values are kept in, lowered ("sc20", "dh13"),
// empty for what has none (an enumeration, a constant).
std::string TableCode(Configuration::Kind kind, int number);

}  // namespace orvalen
