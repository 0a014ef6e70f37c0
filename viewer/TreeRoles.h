#pragma once
// The roles through which the tree's model gives a row's data beyond its caption and picture,
// for whoever paints the row.

#include <Qt>

namespace TreeRoles {
// A field's, an index's or a procedure's description (a field's with its type and length), or a
// table's full name where the file gives one, painted after the caption: a QString, empty for
// other nodes.
constexpr int Annotation = Qt::UserRole + 1;
// While the tree is compared with another dictionary, the node's marks (an int of
// orvalen::ComparisonMarks::Mark bits, 0 for none); no value otherwise.
constexpr int ChangeMark = Qt::UserRole + 2;
// What the row's tooltip shows even when the annotation is painted whole: a table's full name,
// which its caption holds only the beginning of (a QString, empty for others).
constexpr int FullNameTip = Qt::UserRole + 3;
}  // namespace TreeRoles
