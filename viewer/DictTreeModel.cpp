#include "DictTreeModel.h"

#include "Cp1251Qt.h"
#include "TreeRoles.h"
#include "view/dd_annotation.h"

using orvalen::kNoNode;
using orvalen::NodeId;

namespace {

// Qt hashes an index by its row and internal id: dense node numbers beside dense rows make
// the keys of its hashes (persistent indexes, expanded sets) cluster, so the id is the node
// number times an odd constant, which multiplying by the inverse undoes.
constexpr quint64 kSpread = 0x9E3779B97F4A7C15ULL;
constexpr quint64 Inverse(quint64 odd) {
    quint64 inverse = odd;  // right in the lowest 3 bits; each step doubles the right bits
    for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
    return inverse;
}
constexpr quint64 kUnspread = Inverse(kSpread);
static_assert(kSpread * kUnspread == 1);

quintptr SpreadId(NodeId node) {
    return static_cast<quintptr>(static_cast<quint64>(node) * kSpread);
}

}  // namespace

DictTreeModel::DictTreeModel(const orvalen::LoadedDictionary& dictionary, QObject* parent)
    : QAbstractItemModel(parent), dictionary_(dictionary) {}

void DictTreeModel::BeginRebuild() {
    if (rebuilding_) return;
    beginResetModel();
    rebuilding_ = true;
}

void DictTreeModel::EndRebuild() {
    if (!rebuilding_) return;
    rebuilding_ = false;
    endResetModel();
}

NodeId DictTreeModel::NodeOf(const QModelIndex& index) const {
    return index.isValid()
               ? static_cast<NodeId>(static_cast<quint64>(index.internalId()) * kUnspread)
               : kNoNode;
}

QModelIndex DictTreeModel::IndexOf(NodeId node) const {
    if (node == kNoNode || !Known(node)) return {};
    const std::size_t row = extra_ == nullptr ? Tree().Row(node) : extra_->Row(node);
    return createIndex(static_cast<int>(row), 0, SpreadId(node));
}

std::optional<orvalen::TDDEntry> DictTreeModel::EntryOf(const QModelIndex& index) const {
    if (!index.isValid() || IsGhost(NodeOf(index)) || IsAdded(NodeOf(index)) ||
        !Known(NodeOf(index)))
        return std::nullopt;
    return Tree().Entry(NodeOf(index));
}

std::string DictTreeModel::CaptionOf(NodeId node) const {
    if (IsGhost(node)) return marks_->Other()->Caption(marks_->OtherNode(node));
    if (IsAdded(node)) return added_->Caption(node);
    return Tree().Caption(node);
}

QModelIndex DictTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (rebuilding_ || row < 0 || column != 0) return {};
    const auto at = static_cast<std::size_t>(row);
    const NodeId node =
        extra_ == nullptr ? Tree().Child(NodeOf(parent), at) : extra_->Child(NodeOf(parent), at);
    if (node == kNoNode) return {};
    return createIndex(row, 0, SpreadId(node));
}

QModelIndex DictTreeModel::parent(const QModelIndex& child) const {
    if (rebuilding_ || !child.isValid() || !Known(NodeOf(child))) return {};
    return IndexOf(ParentOf(NodeOf(child)));
}

int DictTreeModel::rowCount(const QModelIndex& parent) const {
    if (rebuilding_ || parent.column() > 0 || !Known(NodeOf(parent))) return 0;
    return static_cast<int>(ChildCountOf(NodeOf(parent)));
}

int DictTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool DictTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant DictTreeModel::data(const QModelIndex& index, int role) const {
    if (rebuilding_ || !index.isValid() || !Known(NodeOf(index))) return {};
    const NodeId node = NodeOf(index);
    if (IsGhost(node)) {
        // The other dictionary's node, as that dictionary's tree shows it.
        const orvalen::DictTree& other = *marks_->Other();
        const NodeId shown = marks_->OtherNode(node);
        switch (role) {
            case Qt::DisplayRole:
                return FromCp1251(other.Caption(shown));
            case Qt::DecorationRole: {
                const auto image = static_cast<std::size_t>(other.Image(shown));
                return image < images_.size() ? QVariant(images_[image]) : QVariant();
            }
            case TreeRoles::Annotation: {
                const auto entry = other.Entry(shown);
                return entry ? FromCp1251(orvalen::NodeAnnotation(*entry)) : QString();
            }
            case TreeRoles::ChangeMark:
                return static_cast<int>(marks_->MarkOf(node));
            default:
                return {};
        }
    }
    if (IsAdded(node)) {
        switch (role) {
            case Qt::DisplayRole:
                return FromCp1251(added_->Caption(node));
            case Qt::DecorationRole: {
                const auto image = static_cast<std::size_t>(added_->Image(node));
                return image < images_.size() ? QVariant(images_[image]) : QVariant();
            }
            case TreeRoles::Annotation:
                return FromCp1251(added_->Description(node));
            default:
                return {};
        }
    }
    switch (role) {
        case Qt::DisplayRole:
            return FromCp1251(Tree().Caption(node));
        case Qt::DecorationRole: {
            const auto image = static_cast<std::size_t>(Tree().Image(node));
            return image < images_.size() ? QVariant(images_[image]) : QVariant();
        }
        case TreeRoles::Annotation: {
            const std::optional<orvalen::TDDEntry> entry = Tree().Entry(node);
            if (!entry) return QString();
            return FromCp1251(pairing_ != nullptr ? orvalen::NodeAnnotation(*entry, *pairing_, node)
                                                  : orvalen::NodeAnnotation(*entry));
        }
        case TreeRoles::FullNameTip: {
            // A table's annotation is its full name, the file's or the configuration's.
            const std::optional<orvalen::TDDEntry> entry = Tree().Entry(node);
            return !entry || entry->Kind != orvalen::dkTable ? QVariant(QString())
                                                             : data(index, TreeRoles::Annotation);
        }
        case TreeRoles::ChangeMark:
            if (marks_ == nullptr || !marks_->Active()) return {};
            return static_cast<int>(marks_->MarkOf(node));
        default:
            return {};
    }
}

Qt::ItemFlags DictTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
