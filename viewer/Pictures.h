#pragma once
// The window's pictures: the tool bar's and the tree's, from the resources compiled in.

#include <QIcon>
#include <vector>

// The picture at a resource path (":/toolbar/open.svg").
QIcon Picture(const char* path);

// The tree's pictures, by image index: each the same when its row is selected, where the style
// would otherwise tint it with the highlight colour.
std::vector<QIcon> TreePictures();
