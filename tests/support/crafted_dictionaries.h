#pragma once
// Dictionaries made to break what the query commands write: codes of tables and fields that are
// no plain names (a statement's end, a comment's start, blanks, closing brackets and quotes),
// and descriptions that would end or open a comment. UTF-8 here; a dictionary holds them as
// Windows-1251 bytes.

namespace orvalen::test {

// A dictionary of DBF tables: its codes are the tables' names.
inline constexpr const char* kCraftedDbf =
    "D=DDV7120|Злой|\r\n"
    "T=sc1;drop table x;--|Справочник Злой               |A          |SC1        |1\r\n"
    "F=sp5     |(P)Цена/            |N   |9     |2\r\n"
    "F=sp6 x   |(P)Пробел           |C   |9     |0\r\n"
    "F=sp7]    |(P)Скобка           |C   |9     |0\r\n"
    "F=sp8\"    |(P)Кавычка          |C   |9     |0\r\n"
    "F=sp9     |(P)*/drop table y/* |C   |9     |0\r\n"
    "T=SC20    |Справочник Добрый             |A          |SC20       |1\r\n"
    "F=SP21    |(P)Пробел           |C   |9     |0\r\n";

// A dictionary of an SQL database: its codes are the tables' SQL names.
inline constexpr const char* kCraftedSql =
    "D=ddSQLV7120|Злой\r\n"
    "T=SC1     |Справочник Злой               |sc1;drop table x;--|\r\n"
    "F=sp5     |(P)Цена/            |N   |9     |2\r\n"
    "F=sp6 x   |(P)Пробел           |C   |9     |0\r\n"
    "F=sp7]    |(P)Скобка           |C   |9     |0\r\n"
    "F=sp8\"    |(P)Кавычка          |C   |9     |0\r\n"
    "F=sp9     |(P)*/drop table y/* |C   |9     |0\r\n"
    "T=SC20    |Справочник Добрый             |select    |\r\n"
    "F=SP21    |(P)Пробел           |C   |9     |0\r\n";

}  // namespace orvalen::test
