#pragma once
// The tables, fields and indexes of a tree as CSV for spreadsheets: UTF-8, RFC 4180.

#include <string>
#include <string_view>

#include "dd_tree.h"
#include "text_sink.h"

namespace orvalen {

// The header row, then one row per table, field and index in tree order (preorder). Values are
// as the accessors return them (Latin capitals lowered), trimmed of codes <= 32 at both ends.
// Rows end in CR LF; a field holding a comma, quote, CR or LF is quoted, its quotes doubled.
// The columns:
//   kind               table, field or index
//   table name         a table's own Name; for a field or index, that of the table it hangs
//   table description  on (Descr likewise); empty when it hangs on no table
//   name, description  a field's or index's Name and Descr; empty for a table
//   type               TableType or FieldType
//   length, precision  FieldLen, Precision
//   unique, index fields  Unique, IndexFields
//   database name      a table's TableName, an index's DBName
void WriteTreeCsv(const DictTree& tree, TextSink& out);
void WriteTreeCsv(const DictTree& tree, std::string& out);

// One CSV field of UTF-8 text, quoted when it needs to be.
void AppendCsvField(std::string_view utf8, TextSink& out);

}  // namespace orvalen
