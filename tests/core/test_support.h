#pragma once
// Helpers shared by the core tests: temporary files, loading, tree outlines, running the tool.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp1251.h"
#include "loaded_dictionary.h"
#include "model/dd_entry.h"
#include "model/dd_tree.h"
#include "read/dd_reader.h"

namespace orvalen::test {

// Windows-1251 bytes from readable UTF-8 source text.
inline std::string Cp(std::string_view utf8) {
    return Utf8ToCp1251(utf8);
}
inline std::string Utf(std::string_view cp1251) {
    return Cp1251ToUtf8(cp1251);
}

// A fresh folder under the system's temporary folder, removed with all it holds.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Writes bytes exactly as given; returns the file's path.
    std::string Write(const std::string& name, std::string_view bytes) const;

  private:
    std::filesystem::path path_;
};

std::string ReadFileBytes(const std::string& path);

// A memory target that also keeps a copy of every entry handed to the tree, in order.
class RecordingTarget : public LoadedDictionary {
  public:
    void ClearTree() override {
        placed.clear();
        LoadedDictionary::ClearTree();
    }
    NodeId AddLastChild(NodeId parent, const NodeCaption& caption, const TDDEntry* entry) override {
        if (entry != nullptr) placed.push_back(*entry);
        return LoadedDictionary::AddLastChild(parent, caption, entry);
    }
    void AttachEntry(NodeId node, const TDDEntry& entry) override {
        placed.push_back(entry);
        LoadedDictionary::AttachEntry(node, entry);
    }
    // Every entry through AddLastChild, to be recorded there.
    DictTree* TreeToFill() override { return nullptr; }

    std::vector<TDDEntry> placed;
};

// Loads the bytes through a temporary file and LoadDD, as the window does.
std::unique_ptr<RecordingTarget> LoadBytes(std::string_view bytes);
std::unique_ptr<RecordingTarget> LoadPath(const std::string& path);

// The subtree under node (node itself included), one "[caption]" a line in UTF-8, two spaces
// of indent per level; the brackets show blanks at either end of a caption.
std::string Outline(const DictTree& tree, NodeId node, int depth = 0);
// What hangs on the root, skipping the group nodes left empty.
std::string Placement(const DictTree& tree);

NodeId Root(const DictTree& tree);
std::vector<NodeId> Children(const DictTree& tree, NodeId node);
// The child whose caption is caption_utf8, or kNoNode.
NodeId ChildByCaption(const DictTree& tree, NodeId parent, std::string_view caption_utf8);
// Nodes with this image in the subtree under node, node itself excluded.
std::size_t CountImage(const DictTree& tree, NodeId node, int image);

// A dictionary of the shared folder, or empty when the folder is missing.
std::string SharedDictionary(const std::string& name);

struct RunResult {
    int status = -1;  // the exit code; 128 + signal when killed
    std::string out;
    std::string err;
};
// Runs argv[0] (a path) with the arguments, stdin from the file at input, output captured.
RunResult Run(const std::vector<std::string>& argv, const std::string& input = "/dev/null");

}  // namespace orvalen::test
