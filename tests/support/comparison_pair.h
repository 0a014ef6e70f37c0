#pragma once
// The pair of dictionaries the comparison's tests compare, one release and the next:
// sp19 longer, sp20 gone, sp21 now sp40, sp50 new; sc30 gone, dh5 new; 1sconst as it was.

namespace orvalen::test {

inline constexpr const char* kComparedOld =
    "D=DDV7120|Торговля|\r\n"
    "T=1SCONST|Константы|A|1SCONST|1\r\nF=OBJID|ID|C|9|0\r\n"
    "T=SC14|Справочник Номенклатура|A|SC14|1\r\n"
    "F=CODE|Код|C|8|0\r\nF=SP19|Цена|N|12|2\r\nF=SP20|Вес|N|10|3\r\nF=SP21|Артикул|C|20|0\r\n"
    "I=IDD|По коду|1|CODE|IDD\r\n"
    "T=SC30|Справочник Склады|A|SC30|1\r\nF=CODE|Код|C|5|0\r\n";
inline constexpr const char* kComparedNew =
    "D=DDV7120|Торговля|\r\n"
    "T=1SCONST|Константы|A|1SCONST|1\r\nF=OBJID|ID|C|9|0\r\n"
    "T=SC14|Справочник Номенклатура|A|SC14|1\r\n"
    "F=CODE|Код|C|8|0\r\nF=SP19|Цена|N|14|2\r\nF=SP40|Артикул|C|20|0\r\nF=SP50|Страна|C|30|0\r\n"
    "I=IDD|По коду|1|CODE|IDD\r\n"
    "T=DH5|Документ Приход|A|DH5|1\r\nF=DOCNO|Номер|C|10|0\r\n";

}  // namespace orvalen::test
