#pragma once
// What the tree shows after the caption of a node that is named only by its entry's name, so
// that an expanded table reads as a list of its fields with their meanings.

#include <string>

#include "config/config_pairing.h"
#include "model/dd_entry.h"

namespace orvalen {

// For a field, an index and a procedure: its description, trimmed, and for a field after it
// its type and length in short, the type in capitals and the precision after a point when it
// is not 0 ("C 25", "N 10.2"; a length of 0 left out); two blanks between the two. For a table
// its full name where the file gives one longer than the description its caption shows. Empty
// for the header, whose caption shows its description, and when there is nothing to show.
// Windows-1251.
std::string NodeAnnotation(const TDDEntry& entry);
// The same with a configuration: where the dictionary cut the description of a paired table or
// field, the full one with the synonym in its place (a table, whose caption shows the cut one,
// has it as its annotation).
std::string NodeAnnotation(const TDDEntry& entry, const ConfigPairing& pairing, NodeId node);

}  // namespace orvalen
