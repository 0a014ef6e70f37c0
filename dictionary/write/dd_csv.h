#pragma once
// The tables, fields, indexes and procedures of a tree as CSV for spreadsheets: UTF-8, RFC 4180.

#include <string>
#include <string_view>

#include "base/text_sink.h"
#include "model/dd_tree.h"

namespace orvalen {

// The header row, then one row per table, field, index and procedure in tree order (preorder).
// Values are as the accessors return them (Latin capitals lowered), trimmed of codes <= 32 at
// both ends. Rows end in CR LF; a field holding a comma, quote, CR or LF is quoted, its quotes
// doubled. Which field goes to which column is the table of fields' (dd_entry). The columns:
//   kind               table, field, index or procedure
//   table name         a table's own Name; for what hangs on a table, that table's
//   table description  (Descr likewise); empty when it hangs on no table
//   name, description  Name and Descr of all but a table
//   type               TableType, FieldType; in an SQL dictionary an index's IndexType
//   length, precision  FieldLen, Precision
//   unique, index fields  Unique, IndexFields
//   database name      a table's TableName (SQLTableName), an index's DBName
// and in an SQL dictionary only:
//   parameters, source a procedure's Parameters and Source
void WriteTreeCsv(const DictTree& tree, TextSink& out);
void WriteTreeCsv(const DictTree& tree, std::string& out);

// One CSV field of UTF-8 text, quoted when it needs to be.
void AppendCsvField(std::string_view utf8, TextSink& out);

}  // namespace orvalen
