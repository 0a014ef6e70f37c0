#include "WindowConfiguration.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "Cp1251Qt.h"
#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "Dialogs.h"
#include "DictTreeModel.h"
#include "NativePaths.h"
#include "StatusBar.h"
#include "TreeView.h"
#include "find/config_find.h"

using orvalen::kNoNode;
using orvalen::NodeId;

TWindowConfiguration::TWindowConfiguration(Parts parts, IConfiguredWindow& window,
                                           std::function<void(const QModelIndex&)> showNearTop)
    : parts_(parts), window_(window), showNearTop_(std::move(showNearTop)) {}

void TWindowConfiguration::SetCommand(QAction* follow) {
    follow_ = follow;
}

QString TWindowConfiguration::Beside(const QString& dictionaryPath) {
    const QFileInfo dictionary(dictionaryPath);
    const QDir folder = dictionary.absoluteDir();
    // Names that differ only in case are all the same file on Windows; here the first wins.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names)
        if (name.compare(QStringLiteral("1Cv7.MD"), Qt::CaseInsensitive) == 0)
            return folder.filePath(name);
    return {};
}

void TWindowConfiguration::Open(const QString& openPath) {
    if (parts_.model.Rebuilding() || parts_.model.Tree().NodeCount() == 0) return;
    // A name that is not there would only be refused: then the folder alone.
    parts_.dialog.FileName = Beside(openPath);
    parts_.dialog.InitialDir = QFileInfo(openPath).absolutePath();
    if (!parts_.dialog.Execute(&parts_.owner)) return;
    Load(TrimmedPath(parts_.dialog.FileNameBytes()));
}

void TWindowConfiguration::Load(const std::string& path) {
    DictTreeModel& model = parts_.model;
    if (model.Rebuilding() || model.Tree().NodeCount() == 0) return;
    // All is made before anything shown changes: a file that is no configuration leaves the
    // window as it was.
    auto config = std::make_unique<orvalen::Configuration>(orvalen::ReadConfigurationFile(path));
    auto pairing = std::make_unique<orvalen::ConfigPairing>(model.Tree(), *config);
    auto added = std::make_unique<orvalen::ConfigNodes>(model.Tree(), *pairing);
    Drop();
    config_ = std::move(config);
    pairing_ = std::move(pairing);
    configNodes_ = std::move(added);
    model.SetConfiguration(pairing_.get(), configNodes_.get());
    if (!window_.Compared()) parts_.tree.SetExtraNodes(model.Extra());
    parts_.tree.Relayout();
    if (follow_ != nullptr) follow_->setEnabled(true);
    window_.PairQueries(pairing_.get(), true);
    // What does not fit is said once.
    const std::string mismatch = pairing_->MismatchText();
    configHint_ = !mismatch.empty() ? QString::fromStdString(mismatch)
                                    : QStringLiteral("Конфигурация: %1").arg(PathText(path));
    parts_.status.SetPanelText(0, configHint_);
    window_.Refind();
    if (parts_.tree.currentIndex().isValid()) {
        window_.ShowSelected();
        parts_.status.SetPanelText(0, configHint_);
    }
}

void TWindowConfiguration::Drop() noexcept {
    if (pairing_ == nullptr) return;
    DictTreeModel& model = parts_.model;
    // Off an added node first: it goes with the configuration.
    if (!model.Rebuilding()) StepOffAdded();
    const bool shown = model.Extra() != nullptr && model.Extra() == model.Added();
    model.SetConfiguration(nullptr, nullptr);
    // The query window answers anew after every load; until then it must not read the pairing.
    window_.PairQueries(nullptr, false);
    if (shown) parts_.tree.ForgetExtraNodes();
    configNodes_.reset();
    pairing_.reset();
    config_.reset();
    if (follow_ != nullptr) follow_->setEnabled(false);
    if (!configHint_.isEmpty() && parts_.status.PanelText(0) == configHint_)
        parts_.status.SetPanelText(0, QString());
    configHint_.clear();
    ForgetNodeHint();
}

void TWindowConfiguration::StepOffAdded() {
    DictTreeModel& model = parts_.model;
    NodeId current = model.NodeOf(parts_.tree.currentIndex());
    const NodeId was = current;
    while (model.IsAdded(current)) current = model.ParentOf(current);
    if (current != was) parts_.tree.setCurrentIndex(model.IndexOf(current));
}

bool TWindowConfiguration::Hide() {
    if (pairing_ == nullptr) return false;
    parts_.model.SetConfiguration(nullptr, nullptr);
    return true;
}

void TWindowConfiguration::Show(bool withRows) {
    parts_.model.SetConfiguration(pairing_.get(), configNodes_.get());
    if (withRows) parts_.tree.SetExtraNodes(parts_.model.Extra());
}

std::optional<std::vector<NodeId>> TWindowConfiguration::Matches(const std::string& text) const {
    if (pairing_ == nullptr) return std::nullopt;
    const DictTreeModel& model = parts_.model;
    // What only the configuration's names match; its added nodes while they are shown.
    std::vector<NodeId> more =
        orvalen::FindInConfiguration(model.Tree(), *pairing_, *configNodes_, text);
    std::erase_if(more, [&model](NodeId node) {
        return node >= model.Tree().NodeCount() && !model.IsAdded(node);
    });
    return more;
}

void TWindowConfiguration::ShowAdded(NodeId node) {
    parts_.pane.SetSelStart(parts_.pane.SelStart());
    const orvalen::ConfigNodes& added = *parts_.model.Added();
    QString hint = FromCp1251(added.Caption(node));
    const std::string description = added.Description(node);
    if (!description.empty()) hint += QStringLiteral(": ") + FromCp1251(description);
    ShowNodeHint(hint);
}

void TWindowConfiguration::ShowNote(NodeId node) {
    if (pairing_ == nullptr) return;
    const std::string note = pairing_->Note(node);
    if (note.empty()) return;
    std::string tip = note;
    const orvalen::ConfigPairing::Field* f = pairing_->FieldOf(node);
    const orvalen::ConfigPairing::Table* t = pairing_->TableOf(node);
    const orvalen::MdNamed* named = f != nullptr ? f->attribute : t->object;
    if (named != nullptr && !named->comment.empty()) tip.append("\n").append(named->comment);
    parts_.panel.ShowConfiguration(FromCp1251(tip));
}

void TWindowConfiguration::ShowNodeHint(const QString& hint) {
    nodeHint_ = hint;
    parts_.status.SetPanelText(0, nodeHint_);
}

void TWindowConfiguration::ForgetNodeHint() {
    // Any other hint stays.
    if (!nodeHint_.isEmpty() && parts_.status.PanelText(0) == nodeHint_)
        parts_.status.SetPanelText(0, QString());
    nodeHint_.clear();
}

void TWindowConfiguration::FollowReference() {
    if (pairing_ == nullptr) return;
    DictTreeModel& model = parts_.model;
    const NodeId node = model.NodeOf(parts_.tree.currentIndex());
    if (node == kNoNode || model.IsGhost(node) || model.IsAdded(node)) return;
    const NodeId target = pairing_->ReferenceTarget(node);
    if (target == kNoNode) {
        ShowNodeHint(pairing_->FieldOf(node) != nullptr
                         ? QStringLiteral("Поле не ссылается на таблицу словаря")
                         : QStringLiteral("Выбрано не поле конфигурации"));
        return;
    }
    for (NodeId n = model.ParentOf(target); n != kNoNode; n = model.ParentOf(n))
        parts_.tree.expand(model.IndexOf(n));
    const QModelIndex index = model.IndexOf(target);
    parts_.tree.setCurrentIndex(index);
    parts_.tree.scrollTo(index);
    showNearTop_(index);
}
