#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include <random>

#include "read/windows_file.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace orvalen::test {

#ifdef _WIN32
TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ =
            std::filesystem::temp_directory_path() /
            ("orvalen-test-" + std::to_string(random()) + std::to_string(::GetCurrentProcessId()));
        std::error_code ec;
        if (std::filesystem::create_directory(path_, ec)) return;
    }
    throw std::runtime_error("cannot make a temporary folder");
}
#else
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvalen-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}
#endif

TempDir::~TempDir() {
    std::error_code ignored;
    // Restore permissions a test took away, so that everything can be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, std::string_view bytes) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<RecordingTarget> LoadPath(const std::string& path) {
    auto target = std::make_unique<RecordingTarget>();
    LoadDD(*target, path);
    return target;
}

std::unique_ptr<RecordingTarget> LoadBytes(std::string_view bytes) {
    const TempDir dir;
    return LoadPath(dir.Write("input.dd", bytes));
}

std::string Outline(const DictTree& tree, NodeId node, int depth) {
    std::string out(static_cast<std::size_t>(depth) * 2, ' ');
    out += '[' + Utf(tree.Caption(node)) + "]\n";
    for (NodeId child : Children(tree, node)) out += Outline(tree, child, depth + 1);
    return out;
}

std::string Placement(const DictTree& tree) {
    std::string out;
    for (NodeId child : Children(tree, Root(tree))) {
        const bool emptyGroup = !tree.Entry(child) && tree.ChildCount(child) == 0;
        if (!emptyGroup) out += Outline(tree, child);
    }
    return out;
}

NodeId Root(const DictTree& tree) {
    return tree.Child(kNoNode, 0);
}

std::vector<NodeId> Children(const DictTree& tree, NodeId node) {
    std::vector<NodeId> out;
    for (std::size_t row = 0; row < tree.ChildCount(node); ++row)
        out.push_back(tree.Child(node, row));
    return out;
}

NodeId ChildByCaption(const DictTree& tree, NodeId parent, std::string_view caption_utf8) {
    for (NodeId child : Children(tree, parent))
        if (Utf(tree.Caption(child)) == caption_utf8) return child;
    return kNoNode;
}

std::size_t CountImage(const DictTree& tree, NodeId node, int image) {
    std::size_t count = 0;
    for (NodeId child : Children(tree, node))
        count += (tree.Image(child) == image ? 1 : 0) + CountImage(tree, child, image);
    return count;
}

std::string SharedDictionary(const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(ORVALEN_SHARED) / "realdd" / name;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? path.string() : std::string();
}

#ifdef _WIN32
namespace {

// One argument as the C run-time of the program started splits it back out of the command line.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L'"';
}

// A handle the child inherits, to a file opened for writing or for reading.
HANDLE Inheritable(const std::wstring& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE handle = ::CreateFileW(
        path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
        &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateFileW");
    return handle;
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, const std::string& input) {
    const TempDir dir;
    const std::string outPath = dir.File("stdout");
    const std::string errPath = dir.File("stderr");
    std::wstring commandLine;
    for (const std::string& a : argv)
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Utf8ToWide(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // The null device by its Windows name.
    startup.hStdInput = Inheritable(input == "/dev/null" ? L"NUL" : Utf8ToWide(input), false);
    startup.hStdOutput = Inheritable(Utf8ToWide(outPath), true);
    startup.hStdError = Inheritable(Utf8ToWide(errPath), true);
    PROCESS_INFORMATION process{};
    const BOOL started =
        ::CreateProcessW(Utf8ToWide(argv.at(0)).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                         0, nullptr, nullptr, &startup, &process);
    const DWORD startError = ::GetLastError();
    ::CloseHandle(startup.hStdInput);
    ::CloseHandle(startup.hStdOutput);
    ::CloseHandle(startup.hStdError);
    if (!started)
        throw std::system_error(static_cast<int>(startError), std::system_category(), argv[0]);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    RunResult result;
    result.status = static_cast<int>(code);
    result.out = ReadFileBytes(outPath);
    result.err = ReadFileBytes(errPath);
    return result;
}
#else
RunResult Run(const std::vector<std::string>& argv, const std::string& input) {
    const TempDir dir;
    const std::string outPath = dir.File("stdout");
    const std::string errPath = dir.File("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argv.at(0).c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::system_error(spawned, std::generic_category(), argv[0]);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0)
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    RunResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = ReadFileBytes(outPath);
    result.err = ReadFileBytes(errPath);
    return result;
}
#endif

}  // namespace orvalen::test
