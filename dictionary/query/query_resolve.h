#pragma once
// Names to codes: the metanames a query is written in replaced by the dictionary's codes.

#include <string_view>

#include "config/config_pairing.h"
#include "query/query_dictionary.h"
#include "query/query_result.h"

namespace orvalen {

// Metanames replaced by codes: $Справочник.Имя, $Документ.Имя, $ДокументСтроки.Имя,
// $Регистр.Имя, $РегистрИтоги.Имя by the table's code, $Имя.Реквизит by the field's,
// $alias.Реквизит by alias.code. Unknown and ambiguous names are errors naming the candidates;
// a description cut short by the platform matches a longer name that begins with it when
// exactly one does, with a warning.
//
// With a configuration paired with the dictionary, also: objects and attributes by their full
// identifiers, which the dictionary cuts; $Перечисление.Имя.Значение by the value's stored id;
// $ПоследнееЗначение.Справочник.Реквизит(объект, дата) by a subquery of the attribute's last
// value in _1SCONST up to the date. What resolves without it resolves the same with it.
QueryResult ResolveQuery(const QueryDictionary& dictionary, std::string_view query,
                         const ConfigPairing* pairing = nullptr);

// What resolving the query reads: the tables its metanames name by description, full name or
// object (with the configuration, by identifier too), those of the aliases they qualify, and
// the journal with its registers; nothing else is indexed. The other tables' names are read
// from the tree only for the candidates an error names, so the tree must outlive it.
QueryDictionary DictionaryForResolve(const DictTree& tree, std::string_view query,
                                     const ConfigPairing* pairing = nullptr);

}  // namespace orvalen
