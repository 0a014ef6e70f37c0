// The compound file reader: files made here, read back byte for byte, and damaged in each of its
// tables; the real configurations of the shared folder.

#include "config/compound_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "compound_file_builder.h"
#include "test_support.h"

namespace orvalen::test {
namespace {

std::string Pattern(std::size_t size, int seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
    return s;
}

// Two small streams in the mini stream, one of several sectors of its own, one nested deeper.
std::vector<StreamSpec> Sample() {
    return {{"Metadata/Main MetaData Stream", Pattern(700, 1)},
            {"Metadata/TagStream", Pattern(63, 2)},
            {"Picture/Gallery", Pattern(5120, 3)},
            {"Document/Document_Number12/WorkBook/Page.1", Pattern(4096, 4)},
            {"Empty", ""}};
}

TEST(CompoundFile, StreamsReadBackAsWritten) {
    const BuiltCompoundFile built = BuildCompoundFile(Sample());
    const CompoundFile file(built.bytes);
    for (const StreamSpec& s : Sample()) {
        SCOPED_TRACE(s.path);
        const auto id = file.Find(s.path);
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(file.ReadStream(*id), s.bytes);
    }
    // Names are compared as the format compares them: Latin case aside.
    EXPECT_EQ(file.Find("METADATA/main metadata stream"),
              file.Find("Metadata/Main MetaData Stream"));
    EXPECT_FALSE(file.Find("Metadata/Main MetaData").has_value());
    EXPECT_FALSE(file.Find("Metadata/TagStream/Deeper").has_value());
    EXPECT_FALSE(file.Find("Nothing").has_value());
    // A storage's children in the directory's order: shorter names first.
    std::vector<std::string> names;
    for (const std::uint32_t id : file.Children(*file.Find("Metadata")))
        names.push_back(file.Entries()[id].name);
    EXPECT_EQ(names, (std::vector<std::string>{"TagStream", "Main MetaData Stream"}));
    EXPECT_THROW(file.ReadStream(*file.Find("Metadata")), CompoundFileError);
}

TEST(CompoundFile, TruncatedFilesAreRefused) {
    const BuiltCompoundFile built = BuildCompoundFile(Sample());
    // The big streams come first, so that cutting into the file loses a table or a stream.
    const std::size_t cuts[] = {
        0, 8, 511, 512 + 100, built.bytes.size() / 2, built.bytes.size() - 1};
    for (const std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        const std::string bytes = built.bytes.substr(0, cut);
        EXPECT_THROW(
            {
                const CompoundFile file(bytes);
                for (const StreamSpec& s : Sample())
                    if (const auto id = file.Find(s.path)) (void)file.ReadStream(*id);
            },
            CompoundFileError);
    }
}

TEST(CompoundFile, ForeignBytesAreNoCompoundFile) {
    const std::string notOne[] = {std::string(600, 'x'),
                                  Cp("{\"MainDataContDef\"}") + std::string(600, ' ')};
    for (const std::string& bytes : notOne) {
        try {
            const CompoundFile file(bytes);
            ADD_FAILURE() << "read as a compound file";
        } catch (const CompoundFileError& e) {
            EXPECT_STREQ(e.what(), "not a compound file");
        }
    }
}

// Each case damages one link of the file and names the stream that then cannot be read ("" when
// the file itself cannot be opened), and what the error says.
struct Damage {
    const char* name;
    void (*apply)(BuiltCompoundFile&);
    const char* stream;
    const char* message;
};

const Damage kDamages[] = {
    {"a stream's chain points past the file",
     [](BuiltCompoundFile& b) { b.SetNext(b.chains["Picture/Gallery"][0], 5000); },
     "Picture/Gallery", "the stream \"Gallery\" has a sector out of the file"},
    {"a stream's chain points to a free sector",
     [](BuiltCompoundFile& b) { b.SetNext(b.chains["Picture/Gallery"][1], 0xFFFFFFFF); },
     "Picture/Gallery", "the stream \"Gallery\" has a sector out of the file"},
    {"a stream's chain ends early",
     [](BuiltCompoundFile& b) { b.SetNext(b.chains["Picture/Gallery"][2], 0xFFFFFFFE); },
     "Picture/Gallery", "the stream \"Gallery\" ends before its size"},
    {"a stream's chain runs back to its start",
     [](BuiltCompoundFile& b) {
         const auto& chain = b.chains["Picture/Gallery"];
         b.SetNext(chain[3], chain[0]);
     },
     "Picture/Gallery", "the stream \"Gallery\" runs in a loop"},
    {"a small stream's chain runs in a loop",
     [](BuiltCompoundFile& b) {
         const auto& chain = b.chains["Metadata/Main MetaData Stream"];
         b.SetMiniNext(chain[4], chain[1]);
     },
     "Metadata/Main MetaData Stream", "the stream \"Main MetaData Stream\" runs in a loop"},
    {"a small stream's chain points past the mini stream",
     [](BuiltCompoundFile& b) {
         b.SetMiniNext(b.chains["Metadata/Main MetaData Stream"][0], 90000);
     },
     "Metadata/Main MetaData Stream",
     "the stream \"Main MetaData Stream\" has a sector out of the mini stream"},
    {"a stream larger than the file",
     [](BuiltCompoundFile& b) {
         b.Put32(b.EntryOffset(b.entryOf["Picture/Gallery"]) + 120, 0x7FFFFFFF);
     },
     "Picture/Gallery", "the stream \"Gallery\" is larger than the file"},
    {"the directory's chain runs in a loop",
     [](BuiltCompoundFile& b) { b.SetNext(b.directory.back(), b.directory.front()); }, "",
     "the directory runs in a loop"},
    {"a directory entry's sibling is itself",
     [](BuiltCompoundFile& b) {
         const std::uint32_t id = b.entryOf["Metadata/TagStream"];
         b.Put32(b.EntryOffset(id) + 72, id);
     },
     "Metadata/TagStream", "the directory runs in a loop"},
    {"a directory entry's child is missing",
     [](BuiltCompoundFile& b) { b.Put32(b.EntryOffset(b.entryOf["Metadata/TagStream"]) + 76, 0); },
     "", ""},  // a stream's child is not followed: the file reads as before
    // The mini stream may end with its last stream's bytes, short of a whole mini sector.
    {"the mini stream ends short of a sector",
     [](BuiltCompoundFile& b) { b.Put32(b.EntryOffset(0) + 120, 11 * 64 + 63); }, "", ""},
    {"the mini stream ends short of the last stream",
     [](BuiltCompoundFile& b) { b.Put32(b.EntryOffset(0) + 120, 11 * 64 + 62); },
     "Metadata/TagStream", "the stream \"TagStream\" has a sector out of the mini stream"},
    {"a storage's child links past the directory",
     [](BuiltCompoundFile& b) { b.Put32(b.EntryOffset(0) + 76, 4000); }, "Metadata/TagStream",
     "the directory links to a missing entry"},
    {"the allocation table's sector is out of the file",
     [](BuiltCompoundFile& b) { b.Put32(76, 3000); }, "",
     "a sector of the allocation table is out of the file"},
    {"more table sectors than the file holds", [](BuiltCompoundFile& b) { b.Put32(44, 100000); },
     "", "the allocation table is larger than the file"},
    {"version 4 with sectors of 512 bytes", [](BuiltCompoundFile& b) { b.Put32(26, 0xFFFE0004); },
     "", "a compound file of an unknown version"},
    {"the mini table's chain runs in a loop",
     [](BuiltCompoundFile& b) { b.SetNext(b.miniFatSectors[0], b.miniFatSectors[0]); }, "",
     "the mini allocation table runs in a loop"},
};

TEST(CompoundFile, DamagedTablesAreRefused) {
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.name);
        BuiltCompoundFile built = BuildCompoundFile(Sample());
        d.apply(built);
        std::string error;
        try {
            const CompoundFile file(built.bytes);
            if (*d.stream != '\0') {
                const auto id = file.Find(d.stream);
                if (id) (void)file.ReadStream(*id);
            }
            // The streams left alone still read as written.
            for (const StreamSpec& s : Sample()) {
                if (s.path == d.stream) continue;
                const auto id = file.Find(s.path);
                ASSERT_TRUE(id.has_value()) << s.path;
                EXPECT_EQ(file.ReadStream(*id), s.bytes) << s.path;
            }
        } catch (const CompoundFileError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, d.message);
    }
}

// The real configurations: the metadata stream is found whatever storage precedes it, and its
// length prefix says how long the text after it is; every stream of each file reads whole.
TEST(CompoundFile, RealConfigurations) {
    const std::filesystem::path folder = std::filesystem::path(ORVALEN_SHARED) / "realmd";
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no " << folder;
    for (const char* name : {"pair-dbf.md", "pair-sql.md", "svodka.md"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadFileBytes((folder / name).string());
        const CompoundFile file(bytes);
        const auto id = file.Find("Metadata/Main MetaData Stream");
        ASSERT_TRUE(id.has_value());
        const std::string text = file.ReadStream(*id);
        ASSERT_GT(text.size(), 3u);
        EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xFF);
        const std::size_t prefixed =
            static_cast<unsigned char>(text[1]) | (static_cast<unsigned char>(text[2]) << 8);
        EXPECT_EQ(prefixed, text.size() - 3);
        EXPECT_EQ(text.substr(3, 4), "{\r\n{");
        std::size_t streams = 0, big = 0;
        for (std::uint32_t e = 0; e < file.Entries().size(); ++e) {
            if (file.Entries()[e].type != CompoundFile::Type::kStream) continue;
            ++streams;
            big += file.Entries()[e].size >= 4096 ? 1 : 0;
            EXPECT_EQ(file.ReadStream(e).size(), file.Entries()[e].size);
        }
        EXPECT_GT(streams, 20u);
        EXPECT_GT(big, 0u);  // both kinds of chain are read
    }
}

}  // namespace
}  // namespace orvalen::test
