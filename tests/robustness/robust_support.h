#pragma once
// Helpers of the robustness tests: running orvalen-dump, a strict JSON checker, snapshots of
// the window, file states and the process's resident memory.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json_reader.h"
#include "window_fixture.h"

class TfrmOrvalen;

namespace robust {

// ---- orvalen-dump as a child process ----

struct DumpRun {
    bool started = false;
    bool timedOut = false;
    bool crashed = false;  // ended by a signal
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0;
};

// Runs program with arguments; killed and marked timed out after timeoutMs.
DumpRun RunProgram(
    const QString& program, const QStringList& arguments, int timeoutMs,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
// The same for a window run under a memory limit. Qt ends the process when it cannot start a
// thread of its own (its event loop, a helper of the platform plugin), and GLib, under Qt's event
// loop, when an allocation of its own fails: no code of the program reaches either, and either
// depends on what else the machine does at that moment. Such a run says nothing of the program
// and is made again, up to three times in all.
DumpRun RunWindowShortOfMemory(const QString& program, const QStringList& arguments, int timeoutMs);
DumpRun RunDump(const QStringList& arguments, int timeoutMs = 60000);
// The same, as the unprivileged user nobody (through setpriv) when this process runs as root.
DumpRun RunDumpUnprivileged(const QStringList& arguments, int timeoutMs = 60000);
bool RunningAsRoot();
bool HaveSetpriv();

// ---- a strict JSON checker ----

using orvalen::test::JsonValue;

struct JsonCheck {
    bool ok = false;
    std::string error;  // where and why the text is no valid JSON
    // Strings held raw C1 control characters (U+007F..U+009F), which the writer escapes.
    bool rawC1 = false;
    JsonValue value;
};

// Parses exactly one JSON value (RFC 8259) with surrounding white space: strings must be valid
// UTF-8 without raw control characters, escapes valid, nothing after the value.
JsonCheck CheckJson(std::string_view text);

// What must hold for the JSON of any loaded tree: the root and its six groups first, entries
// only where the builder puts them, every value within its length, every entry's line within
// the text's positions. Empty when all holds, else the first fault.
std::string TreeFaults(const JsonValue& top, std::int64_t positions);
// The node of the tree JSON reached by following child captions, or nullptr.
const JsonValue* NodeAt(const JsonValue& top, const std::vector<std::string>& captions);

// The tree as the window's model holds it, as JSON.
std::string WindowTreeJson(TfrmOrvalen& window);
// The tree that the core alone builds from the file at path, as JSON; empty when refused.
std::string CoreTreeJson(const std::string& path, std::string* error = nullptr);

// ---- the window's visible state ----

struct WindowState {
    QString caption;
    std::string treeJson;
    int paneLength = 0;
    int paneLines = 0;
    std::string paneBytes;  // every line's bytes, each followed by LF
    int anchor = 0;
    int caret = 0;
    QStringList panel;  // the six captions, then the six values
    QString caretPanel;
    QString currentCaption;
    bool rootExpanded = false;

    bool operator==(const WindowState&) const = default;
};
WindowState Snapshot(TfrmOrvalen& window);
// What differs between two snapshots, for a failure message.
QString Differences(const WindowState& a, const WindowState& b);

// The details panel's twelve texts: captions 1-6, then values 1-6.
QStringList PanelTexts(TfrmOrvalen& window);

// ---- files ----

struct FileState {
    bool exists = false;
    QByteArray sha256;
    qint64 size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;

    bool operator==(const FileState&) const = default;
};
FileState StateOf(const QString& path);

bool WriteFileBytes(const QString& path, std::string_view bytes);
std::string ReadFileBytes(const QString& path);

// Every path under root (relative, folders with a trailing '/'), sorted.
QStringList ListTree(const QString& root);

// The pane's count of lines and positions for bytes: CR LF, a lone LF or a lone CR each end a
// line and count two positions.
struct PaneShape {
    int lines = 1;
    std::int64_t positions = 0;
};
PaneShape PaneShapeOf(std::string_view bytes);

// ---- the process ----

// AddressSanitizer reserves terabytes of address space and keeps freed memory aside: memory
// figures and limits mean nothing under it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// Address space of this process, in bytes.
std::int64_t VirtualBytes();

// While it lives, this process may map only extraBytes more than it has mapped now: a large
// allocation then fails as it would on a machine short of memory.
class AddressSpaceLimit {
  public:
    explicit AddressSpaceLimit(std::int64_t extraBytes);
    ~AddressSpaceLimit();
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool Active() const { return active_; }

  private:
    bool active_ = false;
    std::uint64_t previous_ = 0;
};

// Resident memory of this process, in bytes.
std::int64_t ResidentBytes();

// Ends the process with a message when a step is not done in time: a hang then fails the run
// with its name instead of waiting for the test driver's time-out.
class Watchdog {
  public:
    Watchdog(std::string what, std::chrono::milliseconds limit);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace robust
