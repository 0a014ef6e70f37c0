#pragma once
// Names to codes: the metanames a query is written in replaced by the dictionary's codes.

#include <string_view>

#include "query/query_dictionary.h"
#include "query/query_result.h"

namespace orvalen {

// Metanames replaced by codes: $Справочник.Имя, $Документ.Имя, $ДокументСтроки.Имя,
// $Регистр.Имя, $РегистрИтоги.Имя by the table's code, $Имя.Реквизит by the field's,
// $alias.Реквизит by alias.code. Unknown and ambiguous names are errors naming the candidates;
// a description cut short by the platform matches a longer name that begins with it when
// exactly one does, with a warning.
QueryResult ResolveQuery(const QueryDictionary& dictionary, std::string_view query);

}  // namespace orvalen
