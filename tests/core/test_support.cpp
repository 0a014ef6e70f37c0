#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace orvalen::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvalen-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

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
        const bool emptyGroup = tree.Entry(child) == nullptr && tree.ChildCount(child) == 0;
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

}  // namespace orvalen::test
