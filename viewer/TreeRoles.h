#pragma once
// The roles through which the tree's model gives a row's data beyond its caption and picture,
// for whoever paints the row.

#include <Qt>

namespace TreeRoles {
// A field's, an index's or a procedure's description (a field's with its type and length),
// painted after the caption: a QString, empty for other nodes.
constexpr int Annotation = Qt::UserRole + 1;
// While the tree is compared with another dictionary, the node's marks (an int of
// orvalen::ComparisonMarks::Mark bits, 0 for none); no value otherwise.
constexpr int ChangeMark = Qt::UserRole + 2;
}  // namespace TreeRoles
