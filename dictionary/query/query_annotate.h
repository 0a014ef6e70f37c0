#pragma once
// Codes to names: a query annotated with the descriptions of the tables, fields and indexes it
// uses.

#include <cstdint>
#include <optional>
#include <string_view>

#include "config/config_pairing.h"
#include "query/query_dictionary.h"
#include "query/query_result.h"

namespace orvalen {

// After each name of a table, field or index of the dictionary that the query uses, a comment
// with its description: sc84/*Справочник Номенклатура*/, n.sp85/*Артикул*/. A name already
// followed by a comment is left alone, so annotating twice changes nothing more. Codes of this
// dictionary's shape that it lacks, and bare fields that several tables of their statement
// have, are warned about. Read as UTF-8, or as Windows-1251 when it is not valid UTF-8.
// With a configuration paired with the dictionary, a configured field's comment is its full
// identifier, followed for a reference by the table its values are in: sp19/*Контрагент →
// sc20*/.
// The kind a literal may stand for: a decimal number, or a quoted base-36 text of four
// characters aligned right (' 18R' is 1611); the document or catalog of that number is named.
std::optional<std::uint64_t> KindOfLiteral(std::string_view text, bool quoted);

QueryResult AnnotateQuery(const QueryDictionary& dictionary, std::string_view query,
                          const ConfigPairing* pairing = nullptr);

}  // namespace orvalen
