#include "robust_support.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "Orvalen.h"
#include "StatusBar.h"
#include "TreeView.h"
#include "dd_json.h"
#include "dd_reader.h"
#include "dd_tree.h"

namespace robust {

std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// ---- child processes ----

DumpRun RunProgram(const QString& program, const QStringList& arguments, int timeoutMs,
                   const QProcessEnvironment& environment) {
    DumpRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    run.started = process.waitForStarted(10000);
    if (!run.started) return run;
    if (!process.waitForFinished(timeoutMs)) {
        run.timedOut = true;
        process.kill();
        process.waitForFinished(5000);
    }
    run.elapsedMs = clock.elapsed();
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

DumpRun RunDump(const QStringList& arguments, int timeoutMs) {
    return RunProgram(QStringLiteral(ORVALEN_DUMP), arguments, timeoutMs);
}

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

bool HaveSetpriv() {
    return !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}

DumpRun RunDumpUnprivileged(const QStringList& arguments, int timeoutMs) {
    if (!RunningAsRoot()) return RunDump(arguments, timeoutMs);
    QStringList all{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                    QStringLiteral("--clear-groups"), QStringLiteral(ORVALEN_DUMP)};
    all += arguments;
    return RunProgram(QStringLiteral("setpriv"), all, timeoutMs);
}

// ---- JSON ----

const Json& Json::operator[](std::string_view name) const {
    static const Json none;
    for (const auto& [key, value] : members)
        if (key == name) return value;
    return none;
}

namespace {

class JsonParser {
  public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    JsonCheck Run() {
        JsonCheck check;
        SkipSpace();
        if (!Value(check.value, 0)) {
            check.error = error_ + " at byte " + std::to_string(at_);
            return check;
        }
        SkipSpace();
        if (at_ != text_.size()) {
            check.error = "text after the value at byte " + std::to_string(at_);
            return check;
        }
        check.ok = true;
        check.rawC1 = rawC1_;
        return check;
    }

  private:
    bool Fail(const char* why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    bool AtEnd() const { return at_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
            ++at_;
    }
    bool Literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return Fail("bad literal");
        at_ += word.size();
        return true;
    }

    bool Value(Json& out, int depth) {
        if (depth > 256) return Fail("nested too deep");
        switch (Peek()) {
            case '{':
                return Object(out, depth);
            case '[':
                return Array(out, depth);
            case '"':
                out.type = Json::Type::String;
                return String(out.string);
            case 't':
                out.type = Json::Type::Bool;
                out.boolean = true;
                return Literal("true");
            case 'f':
                out.type = Json::Type::Bool;
                return Literal("false");
            case 'n':
                out.type = Json::Type::Null;
                return Literal("null");
            default:
                return Number(out);
        }
    }

    bool Object(Json& out, int depth) {
        out.type = Json::Type::Object;
        ++at_;
        SkipSpace();
        if (Peek() == '}') return ++at_, true;
        for (;;) {
            SkipSpace();
            if (Peek() != '"') return Fail("member name expected");
            std::string name;
            if (!String(name)) return false;
            SkipSpace();
            if (Peek() != ':') return Fail("':' expected");
            ++at_;
            SkipSpace();
            Json value;
            if (!Value(value, depth + 1)) return false;
            out.members.emplace_back(std::move(name), std::move(value));
            SkipSpace();
            if (Peek() == ',') {
                ++at_;
                continue;
            }
            if (Peek() == '}') return ++at_, true;
            return Fail("',' or '}' expected");
        }
    }

    bool Array(Json& out, int depth) {
        out.type = Json::Type::Array;
        ++at_;
        SkipSpace();
        if (Peek() == ']') return ++at_, true;
        for (;;) {
            SkipSpace();
            Json value;
            if (!Value(value, depth + 1)) return false;
            out.items.push_back(std::move(value));
            SkipSpace();
            if (Peek() == ',') {
                ++at_;
                continue;
            }
            if (Peek() == ']') return ++at_, true;
            return Fail("',' or ']' expected");
        }
    }

    bool Number(Json& out) {
        out.type = Json::Type::Number;
        const std::size_t start = at_;
        if (Peek() == '-') ++at_;
        if (Peek() == '0') {
            ++at_;
        } else if (Peek() >= '1' && Peek() <= '9') {
            while (Peek() >= '0' && Peek() <= '9') ++at_;
        } else {
            return Fail("value expected");
        }
        if (Peek() == '.') {
            ++at_;
            if (!(Peek() >= '0' && Peek() <= '9')) return Fail("digit expected");
            while (Peek() >= '0' && Peek() <= '9') ++at_;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++at_;
            if (Peek() == '+' || Peek() == '-') ++at_;
            if (!(Peek() >= '0' && Peek() <= '9')) return Fail("digit expected");
            while (Peek() >= '0' && Peek() <= '9') ++at_;
        }
        out.number = std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
        return true;
    }

    static void AppendUtf8(char32_t c, std::string& out) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    bool Hex4(char32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = Peek();
            int digit = 0;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return Fail("bad \\u escape");
            value = value * 16 + static_cast<char32_t>(digit);
            ++at_;
        }
        return true;
    }

    // One UTF-8 sequence, checked: no overlong forms, no surrogates, nothing past U+10FFFF.
    bool Utf8(char32_t& c) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[at_ + i]); };
        const unsigned char b0 = byte(0);
        int extra = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            c = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            c = b0 & 0x1F, extra = 1, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            c = b0 & 0x0F, extra = 2, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            c = b0 & 0x07, extra = 3, min = 0x10000;
        } else {
            return Fail("invalid UTF-8");
        }
        if (at_ + static_cast<std::size_t>(extra) >= text_.size()) return Fail("invalid UTF-8");
        for (int i = 1; i <= extra; ++i) {
            const unsigned char b = byte(static_cast<std::size_t>(i));
            if ((b & 0xC0) != 0x80) return Fail("invalid UTF-8");
            c = (c << 6) | (b & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return Fail("invalid UTF-8");
        at_ += static_cast<std::size_t>(extra) + 1;
        return true;
    }

    bool String(std::string& out) {
        ++at_;  // the opening quote
        for (;;) {
            if (AtEnd()) return Fail("unterminated string");
            const auto b = static_cast<unsigned char>(Peek());
            if (b == '"') return ++at_, true;
            if (b < 0x20) return Fail("raw control character in a string");
            if (b == '\\') {
                ++at_;
                const char e = Peek();
                ++at_;
                switch (e) {
                    case '"':
                        out += '"';
                        break;
                    case '\\':
                        out += '\\';
                        break;
                    case '/':
                        out += '/';
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'u': {
                        char32_t c = 0;
                        if (!Hex4(c)) return false;
                        if (c >= 0xD800 && c <= 0xDBFF) {
                            char32_t low = 0;
                            if (Peek() != '\\' || text_.substr(at_, 2) != "\\u")
                                return Fail("lone surrogate");
                            at_ += 2;
                            if (!Hex4(low)) return false;
                            if (low < 0xDC00 || low > 0xDFFF) return Fail("lone surrogate");
                            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                        } else if (c >= 0xDC00 && c <= 0xDFFF) {
                            return Fail("lone surrogate");
                        }
                        AppendUtf8(c, out);
                        break;
                    }
                    default:
                        return Fail("bad escape");
                }
                continue;
            }
            char32_t c = 0;
            if (!Utf8(c)) return false;
            if (c >= 0x7F && c <= 0x9F) rawC1_ = true;
            AppendUtf8(c, out);
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
    bool rawC1_ = false;
};

}  // namespace

JsonCheck CheckJson(std::string_view text) {
    return JsonParser(text).Run();
}

namespace {

std::size_t CodePoints(const std::string& utf8) {
    std::size_t count = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string EntryFaults(const Json& entry, const std::string& kind, std::int64_t positions) {
    if (entry["Kind"].string != kind)
        return "a " + entry["Kind"].string + " where a " + kind + " belongs";
    const double pos = entry["TextPos"].number;
    const double len = entry["TextLen"].number;
    if (pos < 0 || len < 0 || pos + len > static_cast<double>(positions))
        return "line " + std::to_string(pos) + "+" + std::to_string(len) + " outside the text";
    namespace l = orvalen::limits;
    static const std::map<std::string, std::uint32_t> kMax = {{"Name", l::kName},
                                                              {"Descr", l::kDescr},
                                                              {"DictVersion", l::kDictVersion},
                                                              {"TableType", l::kTableType},
                                                              {"TableName", l::kTableName},
                                                              {"ReUsable", l::kReUsable},
                                                              {"FieldType", l::kFieldType},
                                                              {"FieldLen", l::kFieldLen},
                                                              {"Precision", l::kPrecision},
                                                              {"Unique", l::kUnique},
                                                              {"IndexFields", l::kIndexFields},
                                                              {"DBName", l::kDBName}};
    for (const auto& [name, value] : entry.members) {
        const auto max = kMax.find(name);
        if (max != kMax.end() && CodePoints(value.string) > max->second)
            return name + " longer than " + std::to_string(max->second);
    }
    return {};
}

std::string TableFaults(const Json& table, std::int64_t positions) {
    if (std::string f = EntryFaults(table["entry"], "dkTable", positions); !f.empty()) return f;
    for (const Json& child : table["children"].items) {
        const std::string kind = child["entry"]["Kind"].string;
        if (kind != "dkField" && kind != "dkIndex") return "a " + kind + " under a table";
        if (std::string f = EntryFaults(child["entry"], kind, positions); !f.empty()) return f;
        if (!child["children"].items.empty()) return "children under a field or index";
    }
    return {};
}

}  // namespace

std::string TreeFaults(const Json& top, std::int64_t positions) {
    if (top.type != Json::Type::Object) return "not one top-level node";
    if (top["caption"].string != "Словарь данных" || top["image"].number != 0) return "no root";
    const Json& entry = top["entry"];
    if (entry.type != Json::Type::Null) {
        if (std::string f = EntryFaults(entry, "dkHeader", positions); !f.empty()) return f;
    }
    static const std::pair<const char*, int> kGroups[] = {{"Системные", 8}, {"Справочники", 4},
                                                          {"Документы", 5}, {"Регистры", 6},
                                                          {"Расчет", 7},    {"Бухгалтерия", 9}};
    const std::vector<Json>& children = top["children"].items;
    if (children.size() < 6) return "fewer than six groups";
    for (std::size_t g = 0; g < 6; ++g) {
        const Json& group = children[g];
        if (group["caption"].string != kGroups[g].first ||
            group["image"].number != kGroups[g].second || group["entry"].type != Json::Type::Null)
            return std::string("group ") + kGroups[g].first + " missing or out of place";
        for (const Json& table : group["children"].items)
            if (std::string f = TableFaults(table, positions); !f.empty()) return f;
    }
    // Past the groups: tables no rule placed, and lines that followed the header directly.
    for (std::size_t i = 6; i < children.size(); ++i) {
        const std::string kind = children[i]["entry"]["Kind"].string;
        if (kind == "dkTable") {
            if (std::string f = TableFaults(children[i], positions); !f.empty()) return f;
        } else if (kind == "dkField" || kind == "dkIndex") {
            if (std::string f = EntryFaults(children[i]["entry"], kind, positions); !f.empty())
                return f;
        } else {
            return "a " + kind + " under the root";
        }
    }
    return {};
}

const Json* NodeAt(const Json& top, const std::vector<std::string>& captions) {
    const Json* at = &top;
    if (captions.empty() || top["caption"].string != captions.front()) return nullptr;
    for (std::size_t i = 1; i < captions.size(); ++i) {
        const Json* found = nullptr;
        for (const Json& child : (*at)["children"].items)
            if (child["caption"].string == captions[i]) {
                found = &child;
                break;
            }
        if (found == nullptr) return nullptr;
        at = found;
    }
    return at;
}

std::string WindowTreeJson(TfrmOrvalen& window) {
    std::string out;
    orvalen::WriteTreeJson(window.TreeModel()->Tree(), out);
    return out;
}

std::string CoreTreeJson(const std::string& path, std::string* error) {
    orvalen::MemoryLoadTarget target;
    try {
        orvalen::LoadDD(target, path);
    } catch (const std::exception& e) {
        if (error != nullptr) *error = e.what();
        return {};
    }
    std::string out;
    orvalen::WriteTreeJson(target.Tree(), out);
    return out;
}

// ---- the window ----

QStringList PanelTexts(TfrmOrvalen& window) {
    const TDetailsPanel* p = window.Panel1;
    return {p->Label1->text(),      p->Label2->text(),      p->Label3->text(),
            p->Label4->text(),      p->Label5->text(),      p->Label6->text(),
            p->StaticText1->text(), p->StaticText2->text(), p->StaticText3->text(),
            p->StaticText4->text(), p->StaticText5->text(), p->StaticText6->text()};
}

WindowState Snapshot(TfrmOrvalen& window) {
    WindowState s;
    s.caption = window.windowTitle();
    s.treeJson = WindowTreeJson(window);
    const DDTextPane* pane = window.memDDText;
    s.paneLength = pane->TextLength();
    s.paneLines = pane->LineCount();
    for (int line = 0; line < pane->LineCount(); ++line) {
        s.paneBytes += pane->LineBytes(line);
        s.paneBytes += '\n';
    }
    s.anchor = pane->Anchor();
    s.caret = pane->Caret();
    s.panel = PanelTexts(window);
    s.caretPanel = window.StatusBar1->PanelText(1);
    const QModelIndex current = window.TreeView1->currentIndex();
    s.currentCaption = current.data().toString();
    const QModelIndex root = window.TreeModel()->index(0, 0);
    s.rootExpanded = root.isValid() && window.TreeView1->isExpanded(root);
    return s;
}

QString Differences(const WindowState& a, const WindowState& b) {
    QStringList d;
    if (a.caption != b.caption)
        d << QStringLiteral("caption '%1' -> '%2'").arg(a.caption, b.caption);
    if (a.treeJson != b.treeJson) d << QStringLiteral("tree");
    if (a.paneLength != b.paneLength || a.paneLines != b.paneLines || a.paneBytes != b.paneBytes)
        d << QStringLiteral("pane text (%1 lines -> %2)").arg(a.paneLines).arg(b.paneLines);
    if (a.anchor != b.anchor || a.caret != b.caret)
        d << QStringLiteral("selection %1..%2 -> %3..%4")
                 .arg(a.anchor)
                 .arg(a.caret)
                 .arg(b.anchor)
                 .arg(b.caret);
    if (a.panel != b.panel) d << QStringLiteral("details panel");
    if (a.caretPanel != b.caretPanel)
        d << QStringLiteral("caret panel '%1' -> '%2'").arg(a.caretPanel, b.caretPanel);
    if (a.currentCaption != b.currentCaption)
        d << QStringLiteral("current node '%1' -> '%2'").arg(a.currentCaption, b.currentCaption);
    if (a.rootExpanded != b.rootExpanded) d << QStringLiteral("root expansion");
    return d.join(QStringLiteral("; "));
}

// ---- files ----

FileState StateOf(const QString& path) {
    FileState s;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return s;
    s.exists = true;
    s.size = info.st_size;
    s.mtimeNs = std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    s.ctimeNs = std::int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        s.sha256 = hash.result().toHex();
    }
    return s;
}

bool WriteFileBytes(const QString& path, std::string_view bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
           static_cast<qint64>(bytes.size());
}

std::string ReadFileBytes(const QString& path) {
    std::ifstream in(Native(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QStringList ListTree(const QString& root) {
    QStringList found;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString relative = base.relativeFilePath(path);
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink()) relative += QLatin1Char('/');
        found << relative;
    }
    found.sort();
    return found;
}

PaneShape PaneShapeOf(std::string_view bytes) {
    PaneShape shape;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            ++shape.lines;
            shape.positions += 2;
        } else {
            ++shape.positions;
        }
    }
    return shape;
}

// ---- the process ----

namespace {

// The first two figures of /proc/self/statm in bytes: address space and resident memory.
std::pair<std::int64_t, std::int64_t> Statm() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return {-1, -1};
    long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%lld %lld", &size, &resident);
    std::fclose(statm);
    if (read != 2) return {-1, -1};
    const long page = ::sysconf(_SC_PAGESIZE);
    return {size * page, resident * page};
}

}  // namespace

std::int64_t ResidentBytes() {
    return Statm().second;
}
std::int64_t VirtualBytes() {
    return Statm().first;
}

AddressSpaceLimit::AddressSpaceLimit(std::int64_t extraBytes) {
    rlimit limit{};
    const std::int64_t now = VirtualBytes();
    if (now < 0 || ::getrlimit(RLIMIT_AS, &limit) != 0) return;
    previous_ = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(now + extraBytes);
    active_ = ::setrlimit(RLIMIT_AS, &limit) == 0;
}

AddressSpaceLimit::~AddressSpaceLimit() {
    if (!active_) return;
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(previous_);
    ::setrlimit(RLIMIT_AS, &limit);
}

Watchdog::Watchdog(std::string what, std::chrono::milliseconds limit)
    : thread_([this, what = std::move(what), limit] {
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
              std::fprintf(stderr, "FAIL: hung: %s did not finish within %lld ms\n", what.c_str(),
                           static_cast<long long>(limit.count()));
              std::fflush(stderr);
              std::_Exit(3);
          }
      }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_one();
    thread_.join();
}

}  // namespace robust
