// Fuzzes the reading of a configuration: arbitrary bytes as a compound file, its directory walked
// and every stream read, and as a configuration, both as a file and as the metadata text alone.
// Damage must end in the readers' own errors, and what does read must hold together: a stream
// as long as its entry says, a path found back to an entry of its name, every number of the
// configuration found again as what it is.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/compound_file.h"
#include "config/configuration.h"
#include "fuzz_support.h"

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

void CheckConfiguration(const Configuration& config) {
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
