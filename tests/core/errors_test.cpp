// Failing loads: the reported code and text, nothing but the caption changed, no hang on
// FIFOs, sockets or devices; and what a load must never do to the file.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <new>
#include <thread>

#include "test_support.h"
#ifdef _WIN32
#include "read/windows_file.h"
#endif

namespace orvalen {
namespace {

using enum EInOutError::Code;
using test::Cp;
using test::Outline;
using test::Root;

// ---- codes and texts ----

struct ErrnoCase {
    int err;
    int code;
    const char* message;
};

void PrintTo(const ErrnoCase& c, std::ostream* os) {
    *os << "errno " << c.err;
}

#ifdef _WIN32
// Windows' own codes read as the same failures do on Linux.
class WindowsErrorTranslation : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(WindowsErrorTranslation, GivesTheReportedCodeAndText) {
    const ErrnoCase c = GetParam();
    const EInOutError error = WindowsError(static_cast<unsigned long>(c.err));
    EXPECT_EQ(error.ErrorCode, c.code);
    EXPECT_STREQ(error.what(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsErrorTranslation,
    ::testing::Values(ErrnoCase{ERROR_FILE_NOT_FOUND, kFileNotFound, "File not found"},
                      ErrnoCase{ERROR_PATH_NOT_FOUND, kFileNotFound, "File not found"},
                      ErrnoCase{ERROR_BAD_NETPATH, kFileNotFound, "File not found"},
                      ErrnoCase{ERROR_INVALID_NAME, kInvalidFilename, "Invalid filename"},
                      ErrnoCase{ERROR_FILENAME_EXCED_RANGE, kInvalidFilename, "Invalid filename"},
                      ErrnoCase{ERROR_TOO_MANY_OPEN_FILES, kTooManyOpenFiles,
                                "Too many open files"},
                      ErrnoCase{ERROR_ACCESS_DENIED, kAccessDenied, "File access denied"},
                      ErrnoCase{ERROR_SHARING_VIOLATION, kAccessDenied, "File access denied"},
                      ErrnoCase{ERROR_HANDLE_EOF, kReadBeyondEnd, "Read beyond end of file"},
                      ErrnoCase{ERROR_DISK_FULL, kDiskFull, "Disk full"},
                      // a code that equals a reported one only by number keeps its own meaning
                      ErrnoCase{ERROR_CRC, ERROR_CRC, "I/O error 23"},
                      ErrnoCase{ERROR_NOT_READY, ERROR_NOT_READY, "I/O error 21"}));
#else
class ErrnoTranslation : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoTranslation, GivesTheReportedCodeAndText) {
    const ErrnoCase c = GetParam();
    const EInOutError error = EInOutError::FromErrno(c.err);
    EXPECT_EQ(error.ErrorCode, c.code);
    EXPECT_STREQ(error.what(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrnoTranslation,
    ::testing::Values(ErrnoCase{ENOENT, kFileNotFound, "File not found"},
                      ErrnoCase{ENOTDIR, kInvalidFilename, "Invalid filename"},
                      ErrnoCase{ENAMETOOLONG, kInvalidFilename, "Invalid filename"},
                      ErrnoCase{EMFILE, kTooManyOpenFiles, "Too many open files"},
                      ErrnoCase{ENFILE, kTooManyOpenFiles, "Too many open files"},
                      ErrnoCase{EACCES, kAccessDenied, "File access denied"},
                      ErrnoCase{EPERM, kAccessDenied, "File access denied"},
                      ErrnoCase{EISDIR, kAccessDenied, "File access denied"},
                      ErrnoCase{ELOOP, ELOOP, "I/O error 40"},
                      ErrnoCase{EROFS, EROFS, "I/O error 30"},
                      // errno values that equal a reported code keep
                      // their own meaning: a disk error is no denial
                      ErrnoCase{EIO, EIO, "I/O error 5"}, ErrnoCase{ESRCH, ESRCH, "I/O error 3"},
                      ErrnoCase{EINTR, EINTR, "I/O error 4"}));
#endif

struct CodeCase {
    int code;
    const char* message;
};

void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << "code " << c.code;
}

class CodeText : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodeText, IsTheReportedText) {
    const CodeCase c = GetParam();
    const EInOutError error = EInOutError::FromCode(c.code);
    EXPECT_EQ(error.ErrorCode, c.code);
    EXPECT_STREQ(error.what(), c.message);
}

INSTANTIATE_TEST_SUITE_P(Table, CodeText,
                         ::testing::Values(CodeCase{kFileNotFound, "File not found"},
                                           CodeCase{kInvalidFilename, "Invalid filename"},
                                           CodeCase{kTooManyOpenFiles, "Too many open files"},
                                           CodeCase{kAccessDenied, "File access denied"},
                                           CodeCase{kReadBeyondEnd, "Read beyond end of file"},
                                           CodeCase{kDiskFull, "Disk full"},
                                           CodeCase{kInvalidNumericInput, "Invalid numeric input"},
                                           CodeCase{32, "I/O error 32"},
                                           CodeCase{1, "I/O error 1"}));

TEST(ErrorReport, AddsAFullStopOnlyAfterACharacterAboveIt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"File not found", "File not found."},
        {"I/O error 40", "I/O error 40."},  // '0' lies above '.'
        {"ends with a stop.", "ends with a stop."},
        {"path/", "path/."},  // '/' is the next code after '.'
        {"dash-", "dash-"},
        {"what!", "what!"},
        {"(x)", "(x)"},
        {"blank ", "blank "},
        {Cp("Ошибка"), Cp("Ошибка") + "."},  // a Windows-1251 letter counts as above
        {"", ""},
    };
    for (const auto& [message, report] : cases) EXPECT_EQ(ErrorReportText(message), report);
}

// ---- failing loads ----

// A good dictionary already loaded, to see that a failing load leaves it alone.
class FailingLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        good_ = dir_.Write("good.dd", Cp("D=V|d|\r\nT=SC1|Справочник|A|SC1|1\r\nF=A|b|c|1|0\r\n"));
        LoadDD(target_, good_);
        outline_ = Outline(target_.Tree(), Root(target_.Tree()));
        text_ = target_.Text();
    }

    // Loads path on another thread and gives up after a few seconds, so that a load that
    // blocks fails the test instead of hanging it. Returns the error, or fails.
    EInOutError LoadFails(const std::string& path) {
        std::packaged_task<int()> task([this, path] {
            try {
                LoadDD(target_, path);
            } catch (const EInOutError& e) {
                error_ = e;
                return 1;
            }
            return 0;
        });
        auto result = task.get_future();
        const auto started = std::chrono::steady_clock::now();
        std::thread worker(std::move(task));
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the load of " << path << " blocks";
#ifndef _WIN32
            // A reader waiting for a writer on a FIFO is released by one opening and closing.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
#endif
        }
        worker.join();
        elapsed_ = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.get(), 1) << "the load of " << path << " did not fail";
        return error_;
    }

    void ExpectOnlyTheCaptionChanged(const std::string& path) {
        EXPECT_EQ(target_.WindowCaption(), "Orvalen: " + path);
        EXPECT_EQ(Outline(target_.Tree(), Root(target_.Tree())), outline_);
        EXPECT_EQ(target_.Text(), text_);
        EXPECT_EQ(target_.Expanded().size(), 1u);
        EXPECT_EQ(target_.placed.size(), 3u);
    }

    test::TempDir dir_;
    std::string good_;
    test::RecordingTarget target_;
    std::string outline_;
    std::shared_ptr<const DictionaryText> text_;
    EInOutError error_{0, ""};
    std::chrono::steady_clock::duration elapsed_{};
};

struct PathCase {
    const char* name;
    std::function<std::string(const test::TempDir&)> make;  // makes the path to load
    int code;
    const char* report;  // ErrorReportText of the message
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class FailingPath : public FailingLoad, public ::testing::WithParamInterface<PathCase> {};

TEST_P(FailingPath, ReportsAndLeavesAllButTheCaption) {
    const PathCase& c = GetParam();
    const std::string path = c.make(dir_);
    const EInOutError error = LoadFails(path);
    EXPECT_EQ(error.ErrorCode, c.code);
    EXPECT_EQ(ErrorReportText(error.what()), c.report);
    ExpectOnlyTheCaptionChanged(path);
    EXPECT_LT(elapsed_, std::chrono::seconds(2));
}

#ifndef _WIN32
std::string MakeSocket(const test::TempDir& dir) {
    const std::string path = dir.File("socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return path;  // no socket: fails as missing
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd >= 0) {
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "bind " << path;
        ::close(fd);  // the socket file stays
    }
    return path;
}
#endif

INSTANTIATE_TEST_SUITE_P(
    Paths, FailingPath,
    ::testing::Values(PathCase{"Missing", [](const auto& d) { return d.File("missing.dd"); },
                               kFileNotFound, "File not found."},
                      PathCase{"Empty", [](const auto&) { return std::string(); }, kFileNotFound,
                               "File not found."},
                      PathCase{"OnlyBlanks", [](const auto&) { return std::string(" \t\r\n "); },
                               kFileNotFound, "File not found."},
                      PathCase{"MissingAfterTrimming",
                               [](const auto& d) { return "  " + d.File("missing.dd") + "\t"; },
                               kFileNotFound, "File not found."},
                      PathCase{"Folder", [](const auto& d) { return d.Path().string(); },
                               kAccessDenied, "File access denied."}),
    [](const auto& tc) { return tc.param.name; });

#ifndef _WIN32
// What the file system of Linux has and Windows has not, or reports otherwise.
INSTANTIATE_TEST_SUITE_P(
    PosixPaths, FailingPath,
    ::testing::Values(
        PathCase{"FileUsedAsFolder",
                 [](const auto& d) { return d.Write("plain.dd", "T=a") + "/inner.dd"; },
                 kInvalidFilename, "Invalid filename."},
        PathCase{"NameTooLong", [](const auto& d) { return d.File(std::string(300, 'n') + ".dd"); },
                 kInvalidFilename, "Invalid filename."},
        PathCase{"PathTooLong",
                 [](const auto& d) {
                     std::string path = d.Path().string();
                     while (path.size() < 5000) path += "/abcdefgh";
                     return path;
                 },
                 kInvalidFilename, "Invalid filename."},
        PathCase{"Fifo",
                 [](const auto& d) {
                     const std::string path = d.File("fifo");
                     if (::mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo";
                     return path;
                 },
                 5, "File access denied."},
        PathCase{"Socket", MakeSocket, kAccessDenied, "File access denied."},
        PathCase{"CharacterDevice", [](const auto&) { return std::string("/dev/null"); },
                 kAccessDenied, "File access denied."},
        PathCase{"SymlinkLoop",
                 [](const auto& d) {
                     const std::string path = d.File("loop");
                     if (::symlink(path.c_str(), path.c_str()) != 0) ADD_FAILURE() << "symlink";
                     return path;
                 },
                 ELOOP, "I/O error 40."}),
    [](const auto& tc) { return tc.param.name; });
#else
INSTANTIATE_TEST_SUITE_P(WindowsPaths, FailingPath,
                         ::testing::Values(
                             // A device is no dictionary, as on Linux.
                             PathCase{"Device", [](const auto&) { return std::string("NUL"); },
                                      kAccessDenied, "File access denied."},
                             // Windows reports a file in a folder's place as a missing folder.
                             PathCase{"FileUsedAsFolder",
                                      [](const auto& d) {
                                          return d.Write("plain.dd", "T=a") + "\\inner.dd";
                                      },
                                      kFileNotFound, "File not found."}),
                         [](const auto& tc) { return tc.param.name; });

TEST(FailingPathWindows, PosixFilesAreTestedOnLinux) {
    GTEST_SKIP() << "POSIX only: FIFOs, sockets, symbolic link loops and the limits of a "
                    "file name's length are tested on Linux";
}
#endif

// A FIFO that a writer holds open and never closes must not hold the load either.
TEST_F(FailingLoad, FifoWithAWriterIsRefusedAtOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: a FIFO";
#else
    const std::string path = dir_.File("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "T=a|b|c|d|e\n", 12), 12);
    const EInOutError error = LoadFails(path);
    ::close(writer);
    ::close(reader);
    EXPECT_EQ(error.ErrorCode, kAccessDenied);
    ExpectOnlyTheCaptionChanged(path);
#endif
}

TEST_F(FailingLoad, FileOverTheLimitIsRefusedUnread) {
    const std::string path = dir_.File("huge.dd");
#ifdef _WIN32
    // Sparse where the file system can: the load must not read it.
    dir_.Write("huge.dd", "");
    std::filesystem::resize_file(path, kMaxDictionaryBytes + 1);
#else
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Sparse: no disk space used, and the load must not read it.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxDictionaryBytes + 1)), 0);
        ::close(fd);
    }
#endif
    const EInOutError error = LoadFails(path);
    EXPECT_EQ(error.ErrorCode, EFBIG);
    EXPECT_EQ(std::string(error.what()).rfind("File too large", 0), 0u) << error.what();
    ExpectOnlyTheCaptionChanged(path);
    EXPECT_LT(elapsed_, std::chrono::seconds(2));
}

TEST_F(FailingLoad, UnreadableFileIsAccessDenied) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: a file's mode bits";
#else
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file; orvalen_dump_tests covers this as nobody";
    const std::string path = dir_.Write("locked.dd", "T=a|b|c|d|e");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const EInOutError error = LoadFails(path);
    EXPECT_EQ(error.ErrorCode, kAccessDenied);
    ExpectOnlyTheCaptionChanged(path);
#endif
}

#ifndef _WIN32
// Runs in the child of a death test: exits with the load's error code.
[[noreturn]] void LoadWithoutFreeDescriptors() {
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0) std::_Exit(90);
    test::RecordingTarget target;
    try {
        LoadDD(target, ORVALEN_SAMPLE);
    } catch (const EInOutError& e) {
        std::fputs(e.what(), stderr);
        std::_Exit(e.ErrorCode);
    }
    std::_Exit(91);
}

#endif

TEST(FailingLoadDeathTest, NoFreeFileDescriptorIsTooManyOpenFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: a limit on file descriptors";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks need free file descriptors";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifndef _WIN32
    EXPECT_EXIT(LoadWithoutFreeDescriptors(), ::testing::ExitedWithCode(kTooManyOpenFiles),
                "Too many open files");
#endif
}

// ---- successful loads ----

TEST(Loading, PathIsTrimmedForOpeningButShownAsGiven) {
    test::TempDir dir;
    const std::string path = dir.Write("ok.dd", "T=ZZ|Прочее|A|ZZ|1");
    const std::string given = " \t" + path + "\r\n ";
    test::RecordingTarget target;
    LoadDD(target, given);
    EXPECT_EQ(target.WindowCaption(), "Orvalen: " + given);
    EXPECT_EQ(target.placed.size(), 1u);
}

#ifndef _WIN32
struct FileState {
    std::string bytes;
    struct stat info {};
};

FileState StateOf(const std::string& path) {
    FileState state;
    state.bytes = test::ReadFileBytes(path);
    EXPECT_EQ(::stat(path.c_str(), &state.info), 0);
    return state;
}

void ExpectUnchanged(const FileState& before, const FileState& after) {
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.info.st_size, before.info.st_size);
    EXPECT_EQ(after.info.st_mtim.tv_sec, before.info.st_mtim.tv_sec);
    EXPECT_EQ(after.info.st_mtim.tv_nsec, before.info.st_mtim.tv_nsec);
    EXPECT_EQ(after.info.st_mode, before.info.st_mode);
}

TEST(Loading, NeverWritesTheFile) {
    test::TempDir dir;
    // Lone CRs, a missing last break and the end mark: everything a load might "repair".
    const std::string path = dir.Write(
        "copy.dd", test::ReadFileBytes(ORVALEN_SAMPLE) + "T=X\rY|Прочее|A|B|1\r\n\x1A\r\nF=tail");
    const timespec past[2] = {{978307200, 123456789}, {978307200, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    const FileState before = StateOf(path);
    test::RecordingTarget target;
    LoadDD(target, path);
    LoadDD(target, path);
    ExpectUnchanged(before, StateOf(path));
    EXPECT_EQ(target.Text()->FileBytes(), before.bytes);
}

TEST(Loading, NeverWritesTheFileWhenRefusingIt) {
    test::TempDir dir;
    const std::string path = dir.Write("huge.dd", "T=a");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxDictionaryBytes + 10)), 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    test::RecordingTarget target;
    EXPECT_THROW(LoadDD(target, path), EInOutError);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, info.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, info.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, info.st_mtim.tv_nsec);
}
#else
TEST(Loading, NeverWritesTheFile) {
    GTEST_SKIP() << "POSIX only: a file's times to the nanosecond; tested on Linux";
}
#endif

// What a node shows and carries, with the entry's position, for comparing whole trees.
std::string Dump(const DictTree& tree, NodeId node, int depth = 0) {
    std::string out(static_cast<std::size_t>(depth) * 2, ' ');
    out += test::Utf(tree.Caption(node)) + " #" + std::to_string(tree.Image(node));
    if (const std::optional<TDDEntry> e = tree.Entry(node)) {
        out += " " + std::string(KindName(e->Kind)) + "@" + std::to_string(e->TextPos) + "+" +
               std::to_string(e->TextLen) + " " + e->Descr();
        for (std::string v : {e->DictVersion(), e->Name(), e->TableType(), e->TableName(),
                              e->ReUsable(), e->FieldType(), e->FieldLen(), e->Precision(),
                              e->Unique(), e->IndexFields(), e->DBName()})
            out += "|" + v;
    }
    out += '\n';
    for (NodeId child : test::Children(tree, node)) out += Dump(tree, child, depth + 1);
    return out;
}

TEST(Loading, TwoLoadsInARowGiveTheSameTree) {
    test::RecordingTarget target;
    LoadDD(target, ORVALEN_SAMPLE);
    const std::string first = Dump(target.Tree(), Root(target.Tree()));
    const std::size_t nodes = target.Tree().NodeCount();
    LoadDD(target, ORVALEN_SAMPLE);
    EXPECT_EQ(Dump(target.Tree(), Root(target.Tree())), first);
    EXPECT_EQ(target.Tree().NodeCount(), nodes);
    EXPECT_EQ(target.Tree().ChildCount(kNoNode), 1u);
    EXPECT_EQ(target.Expanded(), std::vector<NodeId>{Root(target.Tree())});
}

TEST(Loading, ALoadAfterAnotherEqualsAFreshLoad) {
    test::TempDir dir;
    const std::string other = dir.Write("other.dd", Cp("D=W|other|\r\nT=1SX|Системная|A|1SX|1\r\n"
                                                       "F=A|b|c|1|0\r\nF=B|b|c|1|0\r\n"));
    test::RecordingTarget reused;
    LoadDD(reused, ORVALEN_SAMPLE);
    LoadDD(reused, other);
    test::RecordingTarget fresh;
    LoadDD(fresh, other);
    EXPECT_EQ(Dump(reused.Tree(), Root(reused.Tree())), Dump(fresh.Tree(), Root(fresh.Tree())));
    EXPECT_EQ(reused.Tree().NodeCount(), fresh.Tree().NodeCount());
    EXPECT_EQ(reused.WindowCaption(), "Orvalen: " + other);
}

// A load that stops after ClearTree (here memory running out after a few entries): the
// dictionary loaded before stays as it was, what the failed load built is freed, and the next
// load goes on as if nothing had happened.
class ShortOfMemoryTarget : public test::RecordingTarget {
  public:
    NodeId AddLastChild(NodeId parent, const NodeCaption& caption, const TDDEntry* entry) override {
        if (entry != nullptr && placed.size() >= entriesAllowed) throw std::bad_alloc();
        return RecordingTarget::AddLastChild(parent, caption, entry);
    }
    std::size_t entriesAllowed = SIZE_MAX;
};

TEST(Loading, AFailedBuildLeavesThePreviousDictionaryAndFreesItsOwn) {
    ShortOfMemoryTarget target;
    LoadDD(target, ORVALEN_SAMPLE);
    const std::string before = Dump(target.Tree(), Root(target.Tree()));
    const std::shared_ptr<const DictionaryText> text = target.Text();
    const std::vector<NodeId> expanded = target.Expanded();
    const std::string other = Cp("D=W|other|\r\nT=SC1|Справочник|A|SC1|1\r\nF=A|b|c|1|0\r\n");
    const auto otherText = [&] {
        auto bytes = std::make_unique<char[]>(other.size());
        std::copy(other.begin(), other.end(), bytes.get());
        return std::make_shared<DictionaryText>(std::move(bytes), other.size());
    };
    for (const std::size_t allowed : {0u, 1u, 2u}) {
        SCOPED_TRACE(allowed);
        target.entriesAllowed = allowed;
        const std::shared_ptr<DictionaryText> failing = otherText();
        EXPECT_THROW(LoadText(target, failing), std::bad_alloc);
        EXPECT_EQ(Dump(target.Tree(), Root(target.Tree())), before);
        EXPECT_EQ(target.Text(), text);
        EXPECT_EQ(target.Expanded(), expanded);
        EXPECT_EQ(failing.use_count(), 1) << "the failed load's tree still holds its text";
    }
    target.entriesAllowed = SIZE_MAX;
    LoadText(target, otherText());
    test::RecordingTarget fresh;
    LoadText(fresh, otherText());
    EXPECT_EQ(Dump(target.Tree(), Root(target.Tree())), Dump(fresh.Tree(), Root(fresh.Tree())));
    EXPECT_EQ(target.Expanded(), fresh.Expanded());
}

}  // namespace
}  // namespace orvalen
