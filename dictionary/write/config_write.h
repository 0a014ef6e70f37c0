#pragma once
// A configuration in the outputs for scripts: the dictionary's tree with what the configuration
// says of its nodes and the nodes it adds, as an outline or as JSON; and the configuration alone
// as JSON.

#include "base/text_sink.h"
#include "config/config_nodes.h"
#include "config/config_pairing.h"

namespace orvalen {

// The outline of WriteTreeOutline, each paired node's line followed by two blanks and its note,
// and the added nodes (periodic attributes, enumerations) in their places with their
// descriptions.
void WriteConfiguredOutline(const DictTree& tree, const ConfigPairing& pairing,
                            const ConfigNodes& added, TextSink& out);

// The JSON of WriteTreeJson, each node with a member "config" after "entry": null, or
// {"number", "code", "identifier", "synonym", "comment", "type", "target"} for a paired or an
// added node (type in words, target the table a reference's values are in, each null where
// there is none); the added nodes have "entry": null.
void WriteConfiguredJson(const DictTree& tree, const ConfigPairing& pairing,
                         const ConfigNodes& added, TextSink& out);

// The CSV of WriteTreeCsv with four columns more: identifier, synonym, configured type (in words)
// and target (the table a reference's values are in), empty for a row not paired.
void WriteConfiguredCsv(const DictTree& tree, const ConfigPairing& pairing, TextSink& out);

// The configuration as one JSON value: its objects by kind, each with its number, code,
// identifier, synonym, comment and its attributes with their types.
void WriteConfigurationJson(const Configuration& config, TextSink& out);

}  // namespace orvalen
