// Fuzzes the reading of a configuration: arbitrary bytes as a compound file, its directory walked
// and every stream read, and as a configuration, both as a file and as the metadata text alone.
// Damage must end in the readers' own errors, and what does read must hold together: a stream
// as long as its entry says, a path found back to an entry of its name, every number of the
// configuration found again as what it is; paired with a small dictionary, its outputs UTF-8 and
// its added nodes each reached once.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp1251.h"
#include "base/text_sink.h"
#include "config/compound_file.h"
#include "config/config_nodes.h"
#include "config/config_pairing.h"
#include "config/configuration.h"
#include "fuzz_support.h"
#include "loaded_dictionary.h"
#include "read/dd_reader.h"
#include "write/config_write.h"

namespace {

using namespace orvalen;

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}

// path: the names down to storage, or empty when one of them cannot stand in a path (empty, or
// holding '/'); the root's is empty too.
void Walk(const CompoundFile& file, std::uint32_t storage, const std::string& path, bool usable,
          int depth, std::size_t& visited) {
    if (depth > 8) return;
    for (const std::uint32_t id : file.Children(storage)) {
        CHECK(id < file.Entries().size());
        if (++visited > 4 * file.Entries().size()) return;  // one entry under several storages
        const CompoundFile::Entry& e = file.Entries()[id];
        CHECK(e.type != CompoundFile::Type::kEmpty);
        const std::string here = path.empty() ? e.name : path + "/" + e.name;
        const bool hereUsable = usable && !e.name.empty() && e.name.find('/') == std::string::npos;
        if (hereUsable) {
            // An earlier sibling of the same name may be found instead; never another name.
            const auto found = file.Find(here);
            if (found) CHECK(SameName(file.Entries()[*found].name, e.name));
            if (path.empty()) CHECK(found.has_value());
        }
        if (e.type == CompoundFile::Type::kStream) {
            try {
                CHECK_EQ(file.ReadStream(id).size(), e.size);
            } catch (const CompoundFileError&) {
            }
        } else {
            try {
                Walk(file, id, here, hereUsable, depth + 1, visited);
            } catch (const CompoundFileError&) {
            }
        }
    }
}

// A dictionary of small numbers, that a configuration of the fuzzer's may pair with in part.
const LoadedDictionary& Dictionary() {
    static const LoadedDictionary* dictionary = [] {
        auto* d = new LoadedDictionary;
        std::string text =
            "D=DDV7120|AccWare Data Dictionary (DDCP=1251RUS)|\r\n"
            "T=1SJOURN |J|A|1SJOURN|1\r\nF=SP3|(P)x|C|9|0\r\n";
        for (const char* table : {"SC", "DH", "DT", "RA", "RG"})
            for (int n = 1; n < 40; n += 3) {
                text +=
                    std::string("T=") + table + std::to_string(n) + "|(P)" + table + "|A|x|1\r\n";
                for (int f = 1; f < 40; f += 5)
                    text += "F=SP" + std::to_string(f) + "|(P)f|C|9|0\r\n";
            }
        auto copy = std::make_unique<char[]>(text.size());
        std::memcpy(copy.get(), text.data(), text.size());
        LoadText(*d, std::make_shared<DictionaryText>(std::move(copy), text.size()));
        return d;
    }();
    return *dictionary;
}

// Paired with the dictionary: what the outputs write of it is UTF-8, and every node the
// configuration adds is reached from the root once.
void CheckPairing(const Configuration& config) {
    const DictTree& tree = Dictionary().Tree();
    const ConfigPairing pairing(tree, config);
    const ConfigNodes added(tree, pairing);
    std::string out;
    StringSink sink(out);
    WriteConfiguredOutline(tree, pairing, added, sink);
    WriteConfiguredJson(tree, pairing, added, sink);
    WriteConfigurationJson(config, sink);
    CHECK(IsValidUtf8(out));
    std::size_t reached = 0;
    ForEachShownInTreeOrder(tree, &added, [&](NodeId node) {
        if (added.AddedOf(node) != nullptr) ++reached;
        CHECK(added.Row(node) < added.ChildCount(added.Parent(node)));
        CHECK_EQ(added.Child(added.Parent(node), added.Row(node)), node);
    });
    CHECK_EQ(reached, added.ExtraCount());
    (void)pairing.MismatchText();
}

void CheckConfiguration(const Configuration& config) {
    CheckPairing(config);
    const auto check = [&](const MdNamed& object) {
        if (object.number <= 0) return;
        // The first of a number keeps it.
        const Configuration::Found f = config.Find(object.number);
        CHECK(f.object != nullptr);
        CHECK_EQ(f.object->number, object.number);
    };
    const auto checkAttributes = [&](const std::vector<MdAttribute>& list) {
        for (const MdAttribute& a : list) {
            check(a);
            (void)TypeInWords(config, a.type);
        }
    };
    checkAttributes(config.constants);
    checkAttributes(config.commonAttributes);
    for (const MdCatalog& c : config.catalogs) {
        check(c);
        checkAttributes(c.attributes);
    }
    for (const MdDocument& d : config.documents) {
        check(d);
        checkAttributes(d.header);
        checkAttributes(d.table);
    }
    for (const MdRegister& r : config.registers) {
        check(r);
        checkAttributes(r.dimensions);
        checkAttributes(r.resources);
        checkAttributes(r.attributes);
    }
    for (const MdEnum& e : config.enums) {
        check(e);
        for (const MdEnumValue& v : e.values) check(v);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        const CompoundFile file(bytes);
        CHECK(!file.Entries().empty());
        CHECK(file.Entries()[0].type == CompoundFile::Type::kRoot);
        std::size_t visited = 0;
        Walk(file, 0, "", true, 0, visited);
    } catch (const CompoundFileError&) {
    }
    for (const bool asFile : {true, false}) {
        try {
            CheckConfiguration(asFile ? ReadConfiguration(bytes) : ParseConfiguration(bytes));
        } catch (const NotAConfiguration& e) {
            CHECK(std::string_view(e.what()).starts_with("Not a configuration: "));
        }
    }
    return 0;
}
