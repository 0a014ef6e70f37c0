// A made-up data dictionary of an exact size, laid out the way a 1C:Enterprise 7
// configuration writes its own: realistic input of any size for load benchmarks.

#include "dd_generator.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/cp1251.h"

namespace {

constexpr std::string_view kBreak = "\r\n";

// splitmix64: its own generator, so a seed gives the same file with every standard library.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    int Between(int lo, int hi) {
        return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    bool Percent(int p) { return Between(0, 99) < p; }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[Next() % items.size()];
    }

  private:
    std::uint64_t state_;
};

// The words of a space-separated UTF-8 list, in Windows-1251.
std::vector<std::string> Cp1251Words(std::string_view utf8) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t space = utf8.find(' ', at);
        if (space == std::string_view::npos) space = utf8.size();
        out.push_back(orvalen::Utf8ToCp1251(utf8.substr(at, space - at)));
        at = space + 1;
    }
    return out;
}

// The words names are made of, in Windows-1251.
struct Words {
    std::vector<std::string> catalogs = Cp1251Words(
        "Номенклатура Контрагенты Сотрудники Склады Валюты Банки Договоры "
        "Фирмы Подразделения ЕдиницыИзмерения Должности Кассы ТипыЦен Цены "
        "Партии Проекты Регионы Города Автомобили Водители Маршруты "
        "СтатьиЗатрат СтатьиДвиженияДенег ВидыОплат ВидыНачислений Налоги "
        "СтавкиНДС ОсновныеСредства НематериальныеАктивы Материалы Услуги "
        "Тарифы Объекты ФизЛица ЮрЛица Адреса КонтактныеЛица Пользователи "
        "Категории Свойства ЗначенияСвойств Скидки Упаковки Сертификаты "
        "Производители Марки Модели Цвета Размеры Страны ГТД Места Смены");
    std::vector<std::string> documents = Cp1251Words(
        "ПриходнаяНакладная РасходнаяНакладная СчетФактура "
        "ПлатежноеПоручение ПриходныйКассовыйОрдер РасходныйКассовыйОрдер "
        "АвансовыйОтчет Доверенность Инвентаризация Перемещение Списание "
        "Оприходование ВозвратОтПокупателя ВозвратПоставщику "
        "ЗаказПокупателя ЗаказПоставщику Счет АктВыполненныхРабот Табель "
        "НачислениеЗарплаты ВыплатаЗарплаты ПриемНаРаботу Увольнение "
        "Отпуск Переоценка Комплектация Разукомплектация ВводОстатков "
        "Корректировка Выписка ОперацияПоКассе ОтчетКомиссионера "
        "Реализация");
    std::vector<std::string> registers = Cp1251Words(
        "ОстаткиТоваров ОстаткиТМЦ Взаиморасчеты Касса Банк Продажи "
        "Закупки Резервы Заказы ПартииТоваров ПартииНаличие Зарплата "
        "ДенежныеСредства ТоварыВПути Кредиты Депоненты Выработка "
        "ОстаткиНаСкладах Комиссия ТоварыКПоставке РасчетыСПодотчетными "
        "Амортизация Бонусы");
    std::vector<std::string> journals = Cp1251Words(
        "Зарплата Основной Дополнительный Налоги Больничные Отпускные "
        "Командировки Премии Удержания Совместители");
    std::vector<std::string> qualifiers = Cp1251Words(
        "Организации Покупателей Поставщиков Товаров Услуг Сотрудников "
        "Фирмы Склада Оплаты Доставки Филиала Клиента ДляОтчетов Архив "
        "Внешние Управленческий Розница Опт Импорт Экспорт");
    std::vector<std::string> properties = Cp1251Words(
        "Номенклатура Количество Цена Сумма СуммаНДС СтавкаНДС Склад "
        "Контрагент Договор Валюта Курс Кратность ДатаОплаты Комментарий "
        "Ответственный Фирма ЮрЛицо Основание Автор ЕдиницаИзмерения "
        "Коэффициент Скидка Наценка ИНН КПП Адрес Телефон Артикул "
        "ВидНоменклатуры Вес Объем Штрихкод Категория ТипЦен ДатаРождения "
        "Должность Подразделение Оклад ТабельныйНомер ДатаПриема Паспорт "
        "Примечание Статус Порода Окрас Владелец Клуб Город Страна Проект "
        "СтатьяЗатрат СпособОплаты СрокГодности Серия Поставщик");
    std::vector<std::string> propertySuffixes = Cp1251Words(
        "Ссылка Стр Вал Упр Рег Покупателя Поставщика Документа Итого Нач "
        "Кон Розн Опт Вход");
    std::string catalog = orvalen::Utf8ToCp1251("Справочник ");
    std::string document = orvalen::Utf8ToCp1251("Документ ");
    std::string documentLines = orvalen::Utf8ToCp1251("Документ (Мн.ч.) ");
    std::string reg = orvalen::Utf8ToCp1251("Регистр ");
    std::string regTotals = orvalen::Utf8ToCp1251("Регистр (Итоги) ");
    std::string journal = orvalen::Utf8ToCp1251("Журнал расчетов ");
    std::string journalParams = orvalen::Utf8ToCp1251("Параметры ЖР ");
    std::string calendars = orvalen::Utf8ToCp1251("Календари ");
    std::string propertyMark = "(P)";
};

struct Field {
    std::string name;
    std::string descr;
    char type;  // C, N or D
    int length;
    int precision;
};

struct Index {
    std::string name;
    std::string descr;
    std::string fields;
    bool unique = false;
};

struct Table {
    std::string name;
    std::string descr;
    std::vector<Field> fields;
    std::vector<Index> indexes;
};

void Pad(std::string& out, std::string_view value, std::size_t width) {
    out.append(value.substr(0, width));
    if (value.size() < width) out.append(width - value.size(), ' ');
}

constexpr std::string_view kTableTitles =
    "# Name    |Descr                         |Type[A/S/U]|DBTableName|ReUsable  ";
constexpr std::string_view kFieldTitles = "# Name      |Descr               |Type|Length|Precision";
constexpr std::string_view kIndexTitles =
    "# Name     |Descr         |Unique|Indexed fields                                              "
    "|DBName     ";

// Where the table number stands in a written table: it is filled in once the order is known.
constexpr std::size_t kNumberAt = (1 + 2) + (80 + 2) + 12;  // "#", "#===...", "#==TABLE no "
constexpr std::size_t kNumberWidth = 7;

// The table's text, its number left blank at kNumberAt.
std::string WriteTable(const Table& t) {
    std::string out;
    out.reserve(400 + 60 * t.fields.size() + 110 * t.indexes.size());
    out += "#";
    out += kBreak;
    out += "#";
    out.append(79, '=');
    out += kBreak;
    out += "#==TABLE no ";
    out.append(kNumberWidth, ' ');
    out += ": ";
    out += t.descr;
    out += kBreak;
    out += kTableTitles;
    out += kBreak;
    out += "T=";
    Pad(out, t.name, 8);
    out += '|';
    Pad(out, t.descr, 30);
    out += "|A          |";
    Pad(out, t.name, 11);
    out += "|1         ";
    out += kBreak;
    out += "#-----Fields-------";
    out += kBreak;
    out += kFieldTitles;
    out += kBreak;
    for (const Field& f : t.fields) {
        out += "F=";
        Pad(out, f.name, 10);
        out += '|';
        Pad(out, f.descr, 20);
        out += '|';
        out += f.type;
        out += "   |";
        Pad(out, std::to_string(f.length), 6);
        out += '|';
        Pad(out, std::to_string(f.precision), 9);
        out += kBreak;
    }
    if (!t.indexes.empty()) {
        out += "#----Indexes------";
        out += kBreak;
        out += kIndexTitles;
        out += kBreak;
        for (const Index& i : t.indexes) {
            out += "I=";
            Pad(out, i.name, 9);
            out += '|';
            Pad(out, i.descr, 14);
            out += '|';
            out += i.unique ? '1' : '0';
            out += "     |";
            Pad(out, i.fields, 60);
            out += '|';
            Pad(out, i.name, 11);
            out += kBreak;
        }
    }
    return out;
}

// Makes the tables of one made-up configuration, in the order the kinds come in the file.
class Generator {
  public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    enum Stream { kSystem, kCatalogs, kDocuments, kRegisters, kCalculation, kAccounts, kStreams };

    // One more table (or a pair: header and lines, movements and totals) of a kind chosen
    // with the weights of a large configuration. Returns the stream it belongs to.
    Stream NextGroup(std::vector<Table>& out) {
        const int roll = random_.Between(0, 99);
        if (roll < 38) {
            out.push_back(Catalog());
            return kCatalogs;
        }
        if (roll < 78) {
            Documents(out);
            return kDocuments;
        }
        if (roll < 93) {
            Registers(out);
            return kRegisters;
        }
        Calculation(out);
        return kCalculation;
    }

    std::vector<Table> SystemTables();
    std::vector<Table> AccountingTables();

  private:
    // Objects and their properties are numbered apart, so that table names stay within their
    // eight-character column up to a dictionary of a gigabyte.
    int NextObjectId() { return objectId_ += random_.Between(1, 3); }
    int NextId() { return id_ += random_.Between(1, 3); }

    // An object name unique in the configuration: words, then a number if still taken.
    std::string Name(const std::vector<std::string>& stems) {
        std::string name = random_.Pick(stems);
        if (random_.Percent(55)) name += random_.Pick(words_.qualifiers);
        if (!names_.insert(name).second) {
            std::string numbered;
            do numbered = name + std::to_string(random_.Between(1, 999999));
            while (!names_.insert(numbered).second);
            name = std::move(numbered);
        }
        return name;
    }

    Field Property() {
        std::string descr = words_.propertyMark + random_.Pick(words_.properties);
        if (random_.Percent(35)) descr += random_.Pick(words_.propertySuffixes);
        Field f{"SP" + std::to_string(NextId()), std::move(descr), 'C', 9, 0};
        const int roll = random_.Between(0, 99);
        if (roll < 40) {
            f.length = 9;  // a reference to an object
        } else if (roll < 44) {
            f.length = random_.Percent(50) ? 13 : 23;  // a reference of any type
        } else if (roll < 65) {
            static constexpr int kLengths[] = {10, 20, 25, 30, 32, 40, 50, 64, 100, 150, 200};
            f.length = kLengths[random_.Between(0, 10)];
        } else if (roll < 90) {
            f.type = 'N';
            f.length = random_.Between(1, 15);
            f.precision = f.length > 4 && random_.Percent(40) ? random_.Between(1, 3) : 0;
        } else {
            f.type = 'D';
            f.length = 8;
        }
        return f;
    }

    void Properties(Table& t, int count) {
        for (int i = 0; i < count; ++i) t.fields.push_back(Property());
    }

    // Indexes on a few of the table's properties, as the "sort by" flag makes them.
    void PropertyIndexes(Table& t, int percent, bool withParent) {
        for (const Field& f : t.fields) {
            if (!f.name.starts_with("SP") || !random_.Percent(percent)) continue;
            const std::string id = f.name.substr(2);
            const std::string key = f.type == 'C' && f.length > 9    ? f.name + "(UPPER=128)"
                                    : f.type == 'C' || f.type == 'D' ? f.name + ",DESCR(UPPER)"
                                                                     : f.name;
            t.indexes.push_back({"VI" + id, "VI" + id, key});
            if (withParent)
                t.indexes.push_back({"VIP" + id, "VIP" + id, "PARENTID,ISFOLDER," + key});
        }
    }

    Table Catalog() {
        const int id = NextObjectId();
        Table t{"SC" + std::to_string(id), words_.catalog + Name(words_.catalogs), {}, {}};
        const bool tree = random_.Percent(45);
        const bool owned = random_.Percent(25);
        const bool code = random_.Percent(90);
        const int descrLength = random_.Percent(80) ? random_.Between(3, 10) * 10 : 0;
        t.fields.push_back({"ID", "ID object", 'C', 9, 0});
        if (tree) t.fields.push_back({"PARENTID", "ID parent obj", 'C', 9, 0});
        if (owned) t.fields.push_back({"PARENTEXT", "ID parent ext", 'C', 9, 0});
        if (code) t.fields.push_back({"CODE", "object code", 'C', random_.Between(3, 12), 0});
        if (descrLength > 0)
            t.fields.push_back({"DESCR", "object description", 'C', descrLength, 0});
        if (tree) t.fields.push_back({"ISFOLDER", "Flag - Is Line - Fol", 'N', 1, 0});
        t.fields.push_back({"ISMARK", "Flag Object is Marke", 'C', 1, 0});
        t.fields.push_back({"VERSTAMP", "Version stamp", 'C', 6, 0});
        Properties(t, random_.Between(0, 28));
        t.indexes.push_back({"IDD", "of ID", "ID", random_.Percent(10)});
        if (tree && code)
            t.indexes.push_back({"PCODE", "of PARENT and CODE", "PARENTID,ISFOLDER,CODE(UPPER)"});
        if (tree && descrLength > 0)
            t.indexes.push_back(
                {"PDESCR", "of PARENT and DESCR", "PARENTID,ISFOLDER,DESCR(UPPER)"});
        if (owned) t.indexes.push_back({"PARCODE", "of PARENTEXT+C", "PARENTEXT,CODE(UPPER)"});
        if (code) t.indexes.push_back({"CODE", "of CODE", "CODE(UPPER)"});
        if (descrLength > 0) t.indexes.push_back({"DESCR", "of DESCR", "DESCR(UPPER)"});
        PropertyIndexes(t, 15, tree);
        return t;
    }

    void Documents(std::vector<Table>& out) {
        const std::string id = std::to_string(NextObjectId());
        const std::string name = Name(words_.documents);
        Table head{"DH" + id, words_.document + name, {}, {}};
        head.fields.push_back({"IDDOC", "ID Document's", 'C', 9, 0});
        Properties(head, random_.Between(2, 24));
        head.indexes.push_back({"ID", "of IDDOC", "IDDOC"});
        out.push_back(std::move(head));
        if (!random_.Percent(80)) return;
        Table lines{"DT" + id, words_.documentLines + name, {}, {}};
        lines.fields.push_back({"IDDOC", "ID Document's", 'C', 9, 0});
        lines.fields.push_back({"LINENO", "LineNo", 'N', 4, 0});
        Properties(lines, random_.Between(3, 30));
        lines.indexes.push_back({"IDLINE", "of IDDOC+LineN", "IDDOC,LINENO"});
        out.push_back(std::move(lines));
    }

    void Registers(std::vector<Table>& out) {
        const std::string id = std::to_string(NextObjectId());
        const std::string name = Name(words_.registers);
        std::vector<Field> dimensions;
        for (int i = random_.Between(1, 5); i > 0; --i) {
            Field f = Property();
            f.type = 'C';
            f.length = 9;
            f.precision = 0;
            dimensions.push_back(std::move(f));
        }
        std::vector<Field> resources;
        for (int i = random_.Between(1, 6); i > 0; --i) {
            Field f = Property();
            f.type = 'N';
            f.length = random_.Percent(50) ? 15 : 14;
            f.precision = f.length == 15 ? 3 : 2;
            resources.push_back(std::move(f));
        }
        std::string keys;
        for (const Field& f : dimensions) keys += (keys.empty() ? "" : ",") + f.name;

        Table moves{"RA" + id, words_.reg + name, {}, {}};
        moves.fields.push_back({"IDDOC", "ID Document", 'C', 9, 0});
        moves.fields.push_back({"LINENO", "Line number", 'N', 4, 0});
        moves.fields.push_back({"ACTNO", "Action No", 'N', 6, 0});
        moves.fields.push_back({"DEBKRED", "Flag Debit/Kredit", 'N', 1, 0});
        moves.fields.insert(moves.fields.end(), dimensions.begin(), dimensions.end());
        moves.fields.insert(moves.fields.end(), resources.begin(), resources.end());
        Properties(moves, random_.Between(0, 4));
        moves.indexes.push_back({"IDD", "of IDDOC+LINEN", "IDDOC,LINENO,ACTNO"});
        moves.indexes.push_back({"DIMS", "Dimensions", keys});
        out.push_back(std::move(moves));

        Table totals{"RG" + id, words_.regTotals + name, {}, {}};
        totals.fields.push_back({"PERIOD", "Period", 'D', 8, 0});
        totals.fields.insert(totals.fields.end(), dimensions.begin(), dimensions.end());
        totals.fields.insert(totals.fields.end(), resources.begin(), resources.end());
        totals.indexes.push_back({"PERIOD", "Period+Dims", "PERIOD," + keys});
        out.push_back(std::move(totals));
    }

    void Calculation(std::vector<Table>& out) {
        const std::string id = std::to_string(NextObjectId());
        const std::string name = Name(words_.journals);
        Table journal{"CJ" + id, words_.journal + name, {}, {}};
        journal.fields.push_back({"ID", "ID object", 'C', 9, 0});
        journal.fields.push_back({"IDDOC", "ID Document", 'C', 9, 0});
        journal.fields.push_back({"OBJID", "ID calc object", 'C', 9, 0});
        journal.fields.push_back({"ALG", "ID calc kind", 'C', 4, 0});
        journal.fields.push_back({"DATEFROM", "Date from", 'D', 8, 0});
        journal.fields.push_back({"DATETO", "Date to", 'D', 8, 0});
        journal.fields.push_back({"DATEPERIOD", "Period of calc", 'D', 8, 0});
        journal.fields.push_back({"RESULT", "Result", 'N', 15, 2});
        journal.fields.push_back({"FLAGS", "Flags", 'N', 3, 0});
        Properties(journal, random_.Between(2, 20));
        journal.indexes.push_back({"IDD", "of ID", "ID"});
        journal.indexes.push_back({"DOC", "of IDDOC", "IDDOC,ID"});
        journal.indexes.push_back({"OBJ", "Object+Period", "OBJID,DATEPERIOD,ALG"});
        out.push_back(std::move(journal));
        if (random_.Percent(30)) {
            Table params{"CP" + id, words_.journalParams + name, {}, {}};
            params.fields.push_back({"ID", "ID object", 'C', 9, 0});
            params.fields.push_back({"DATE", "Date", 'D', 8, 0});
            Properties(params, random_.Between(2, 10));
            params.indexes.push_back({"IDD", "of ID+Date", "ID,DATE"});
            out.push_back(std::move(params));
        }
        if (random_.Percent(10)) {
            Table calendar{"CA" + id, words_.calendars + name, {}, {}};
            calendar.fields.push_back({"ID", "ID calendar", 'C', 9, 0});
            calendar.fields.push_back({"DATE", "Date", 'D', 8, 0});
            calendar.fields.push_back({"HOURS", "Hours", 'N', 5, 2});
            calendar.indexes.push_back({"IDD", "of ID+Date", "ID,DATE"});
            out.push_back(std::move(calendar));
        }
    }

    Random random_;
    Words words_;
    int objectId_ = 20;
    int id_ = 20;
    std::unordered_set<std::string> names_;
};

Table Fixed(std::string_view name, std::string_view descrUtf8, std::vector<Field> fields,
            std::vector<Index> indexes) {
    return {std::string(name), orvalen::Utf8ToCp1251(descrUtf8), std::move(fields),
            std::move(indexes)};
}

std::vector<Table> Generator::SystemTables() {
    return {
        Fixed("1SUSERS", "Соединений",
              {{"USRSCNT", "Number of users", 'N', 4, 0},
               {"NETCHGCN", "Count of changes", 'N', 10, 0}},
              {}),
        Fixed("1SSYSTEM", "Системная",
              {{"CURDATE", "Date of TM", 'D', 8, 0},
               {"CURTIME", "Time of TM", 'C', 6, 0},
               {"EVENTIDTA", "ID Event On TA", 'C', 9, 0},
               {"DBSIGN", "DB Sign", 'C', 3, 0},
               {"DBSETUUID", "UUID of DB set", 'C', 36, 0},
               {"FLAGS", "FLAGS", 'N', 10, 0}},
              {}),
        Fixed("1SCONST", "Константы",
              {{"OBJID", "ID obj(0-cons )", 'C', 9, 0},
               {"ID", "ID parameter", 'C', 4, 0},
               {"DATE", "Fix date", 'D', 8, 0},
               {"VALUE", "value", 'C', 23, 0},
               {"DOCID", "ID Document", 'C', 9, 0},
               {"TIME", "Time", 'C', 6, 0}},
              {{"IDD", "", "ID,OBJID,DATE,TIME,DOCID"}, {"DOC", "", "DOCID"}}),
        Fixed("1SJOURN", "Журналы",
              {{"IDJOURNAL", "ID of Journal", 'C', 4, 0},
               {"IDDOC", "ID Document", 'C', 9, 0},
               {"IDDOCDEF", "ID Def Document", 'C', 4, 0},
               {"DATE", "date", 'D', 8, 0},
               {"TIME", "Time", 'C', 6, 0},
               {"DOCNO", "Document No", 'C', 10, 0},
               {"CLOSED", "Flag Document is Clo", 'N', 1, 0},
               {"ISMARK", "Flag Document is Mar", 'C', 1, 0},
               {"VERSTAMP", "Version stamp", 'C', 6, 0}},
              {{"IDDOC", "Id Doc", "IDDOC"},
               {"ACDATETIME", "Date+Time+ID", "DATE,TIME,IDDOC"},
               {"DOCTYPE", "Type+Date+Time", "IDDOCDEF,DATE,TIME,IDDOC"}}),
        Fixed("1SCRDOC", "Ссылки документов",
              {{"MDID", "Md ID of select", 'C', 4, 0},
               {"PARENTVAL", "Parent Value", 'C', 23, 0},
               {"CHILDID", "Child Doc ID", 'C', 9, 0},
               {"FLAGS", "Flags of refers", 'N', 2, 0}},
              {{"CHILD", "Child Referenc", "CHILDID,MDID,PARENTVAL"}}),
        Fixed("1SDNLOCK", "Номеров документов",
              {{"DNPREFIX", "Prefix object", 'C', 28, 0}, {"DOCNO", "Object No", 'C', 20, 0}},
              {{"DOCNO", "Prefix+No", "DNPREFIX,DOCNO"}}),
        Fixed("1SUIDCTL", "Уникальности",
              {{"TYPEID", "Type ID", 'C', 4, 0}, {"MAXID", "Max Object ID", 'C', 9, 0}},
              {{"MAIN", "TypeID", "TYPEID"}}),
        Fixed("1SBLOB", "Длинные строки",
              {{"FIELDID", "Field Id", 'C', 4, 0},
               {"OBJID", "Obj Id", 'C', 9, 0},
               {"BLOCKNO", "Block Number", 'N', 4, 0},
               {"BLOCK", "Block", 'C', 80, 0}},
              {{"MAIN", "", "FIELDID,OBJID,BLOCKNO"}}),
        Fixed("1SSTREAM", "Последовательности",
              {{"ID", "ID of stream", 'C', 4, 0}, {"DATETIME", "Position", 'C', 23, 0}},
              {{"ID", "of ID", "ID"}}),
        Fixed("1SUPDTS", "Изменения для распределенной ИБ",
              {{"DBSIGN", "DB Sign", 'C', 3, 0},
               {"TYPEID", "Type ID", 'C', 4, 0},
               {"OBJID", "Object ID", 'C', 9, 0},
               {"DEPTH", "Depth", 'N', 2, 0}},
              {{"OBJID", "of OBJID", "DBSIGN,TYPEID,OBJID"}}),
    };
}

std::vector<Table> Generator::AccountingTables() {
    return {
        Fixed("1SACCS", "Счета",
              {{"ID", "ID account", 'C', 9, 0},
               {"PARENTID", "ID parent account", 'C', 9, 0},
               {"CODE", "Code", 'C', 10, 0},
               {"DESCR", "Description", 'C', 40, 0},
               {"ISCURRENCY", "Currency flag", 'N', 1, 0},
               {"ACTIVE", "Active/passive", 'N', 1, 0}},
              {{"IDD", "of ID", "ID"}, {"CODE", "of CODE", "CODE(UPPER)"}}),
        Fixed("1SOPER", "Операции",
              {{"IDDOC", "ID Document", 'C', 9, 0},
               {"DESCR", "Description", 'C', 150, 0},
               {"SUM", "Sum", 'N', 15, 2},
               {"DATETIME", "Position", 'C', 23, 0}},
              {{"IDDOC", "of IDDOC", "IDDOC"}, {"DATETIME", "Date+Time", "DATETIME"}}),
        Fixed("1SENTRY", "Проводки",
              {{"DATETIME", "Position", 'C', 23, 0},
               {"LINENO", "Line No", 'N', 5, 0},
               {"ACCDTID", "Debit account", 'C', 9, 0},
               {"ACCKTID", "Credit account", 'C', 9, 0},
               {"SUM", "Sum", 'N', 15, 2},
               {"CURRID", "Currency", 'C', 9, 0},
               {"AMOUNT", "Amount", 'N', 15, 3}},
              {{"DOCID", "Doc+Line", "DATETIME,LINENO"},
               {"ACCDT", "Debit", "ACCDTID,DATETIME"},
               {"ACCKT", "Credit", "ACCKTID,DATETIME"}}),
        Fixed("1SBKTTL", "Бухгалтерские итоги",
              {{"ACCID", "Account", 'C', 9, 0},
               {"PERIOD", "Period", 'D', 8, 0},
               {"SD", "Debit saldo", 'N', 15, 2},
               {"SK", "Credit saldo", 'N', 15, 2}},
              {{"ACC", "Account+Period", "ACCID,PERIOD"}}),
        Fixed("1SSBSEL", "Отбор субконто",
              {{"SBKINDID", "Subconto kind", 'C', 9, 0}, {"VALUE", "Value", 'C', 23, 0}},
              {{"KIND", "Kind+Value", "SBKINDID,VALUE"}}),
    };
}

struct Output {
    std::string header;
    std::vector<std::string> streams[Generator::kStreams];
    std::uint64_t size = 0;
};

// The tables of a file of exactly target bytes, in file order within each kind.
Output Build(std::uint64_t target, std::uint64_t seed) {
    Output out;
    out.header = "#AccWare Data Dictionary";
    out.header += kBreak;
    out.header += "D=DDV7120|AccWare Data Dictionary (DDCP=_CUSTOM)|";
    out.header += kBreak;
    out.header += "#";
    out.header += kBreak;
    if (target < out.header.size())
        throw std::invalid_argument("BYTES must be at least " + std::to_string(out.header.size()));
    out.size = out.header.size();

    // A table is taken only if the rest can still be filled: nothing, or a comment line.
    const auto fits = [&](const std::string& text) {
        const std::uint64_t after = out.size + text.size();
        return after == target || after + 3 <= target;
    };
    const auto take = [&](Generator::Stream stream, const Table& table) {
        std::string text = WriteTable(table);
        if (!fits(text)) return false;
        out.size += text.size();
        out.streams[stream].push_back(std::move(text));
        return true;
    };

    Generator gen(seed);
    for (const Table& t : gen.SystemTables()) take(Generator::kSystem, t);
    for (const Table& t : gen.AccountingTables()) take(Generator::kAccounts, t);
    std::vector<Table> group;
    // Near the end, smaller tables may still fit where a large one did not.
    for (int misses = 0; misses < 64 && out.size + 3 < target;) {
        group.clear();
        const Generator::Stream stream = gen.NextGroup(group);
        for (const Table& t : group)
            if (!take(stream, t)) ++misses;
    }
    return out;
}

class File {
  public:
    explicit File(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
        if (file_ == nullptr) Fail();
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (file_ != nullptr) std::fclose(file_);
    }
    void Write(std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail();
    }
    void Close() {
        std::FILE* f = file_;
        file_ = nullptr;
        if (std::fclose(f) != 0) Fail();
    }

  private:
    [[noreturn]] void Fail() const {
        throw std::runtime_error(path_ + ": " + std::strerror(errno));
    }
    std::string path_;
    std::FILE* file_;
};

void Write(Output& out, std::uint64_t target, const std::string& path) {
    std::uint64_t rest = target - out.size;
    // One or two bytes short: the last line gets trailing blanks, as padded columns have.
    if (rest > 0 && rest < 3) {
        for (int s = Generator::kStreams - 1; s >= 0; --s) {
            if (out.streams[s].empty()) continue;
            std::string& last = out.streams[s].back();
            last.insert(last.size() - kBreak.size(), rest, ' ');
            rest = 0;
            break;
        }
        if (rest > 0) out.header.insert(out.header.size() - kBreak.size(), rest, ' ');
        rest = 0;
    }

    File file(path);
    file.Write(out.header);
    std::size_t number = 0;
    for (auto& stream : out.streams) {
        for (std::string& table : stream) {
            std::string digits = std::to_string(number++);
            if (digits.size() < kNumberWidth) digits.append(kNumberWidth - digits.size(), ' ');
            // A number wider than its column pushes the rest of the line on.
            table.replace(kNumberAt, kNumberWidth, digits);
            file.Write(table);
            table = std::string();
        }
    }
    // The rest in comment lines of at most 80 characters, none shorter than "#".
    while (rest > 0) {
        std::uint64_t line = rest > 82 ? 82 : rest;
        if (rest > 82 && rest - 82 < 3) line = rest - 3;
        std::string text = "#";
        text.append(static_cast<std::size_t>(line - 3), '=');
        text += kBreak;
        file.Write(text);
        rest -= line;
    }
    file.Close();
}

std::string ReadWhole(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error(path + ": " + std::strerror(errno));
    std::string bytes;
    char block[1 << 16];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.append(block, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw std::runtime_error(path + ": read error");
    return bytes;
}

// The line with its value number `index` (0 the first after the kind letter) replaced.
std::string WithValue(std::string_view line, int index, std::string_view value) {
    std::size_t begin = 2;
    for (int k = 0; k < index; ++k) {
        const std::size_t bar = line.find('|', begin);
        if (bar == std::string_view::npos) return std::string(line);
        begin = bar + 1;
    }
    std::size_t end = line.find('|', begin);
    if (end == std::string_view::npos) end = line.size();
    return std::string(line.substr(0, begin)) + std::string(value) + std::string(line.substr(end));
}

}  // namespace

namespace orvalen::bench {

MutationCounts MutateDictionary(const std::string& from, const std::string& to,
                                std::uint64_t seed) {
    const std::string bytes = ReadWhole(from);
    Random random(seed);
    MutationCounts counts;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    bool skippingTable = false;  // inside a table that is removed
    std::uint64_t added = 0;
    const std::string newField = orvalen::Utf8ToCp1251("|Новое поле         |N   |10    |2");
    const std::string newTable = orvalen::Utf8ToCp1251("|Справочник Новый ");
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        const std::string_view whole(bytes.data() + at, end - at);
        at = end;
        std::string_view line = whole;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        const std::string_view lineBreak = whole.substr(line.size());
        const char kind = line.size() > 1 && line[1] == '=' ? line[0] : '#';

        if (kind == 'T') {
            skippingTable = false;
            if (random.Between(0, 999) < 3) {
                ++counts.tablesAdded;
                const std::string name = "ZZ" + std::to_string(++added);
                out += "T=" + name + newTable + std::to_string(added) + "|A|" + name + "|1";
                out += kBreak;
                for (int f = 0; f < 3; ++f) {
                    out += "F=SP" + std::to_string(f) + newField;
                    out += kBreak;
                }
            }
            const int roll = random.Between(0, 999);
            if (roll < 3) {
                ++counts.tablesRemoved;
                skippingTable = true;
                continue;
            }
            if (roll < 8) {
                ++counts.tablesChanged;
                out += WithValue(line, 1, orvalen::Utf8ToCp1251("Документ Изменённый"));
                out += lineBreak;
                continue;
            }
        } else if (skippingTable && (kind == 'F' || kind == 'I')) {
            continue;
        } else if (kind == 'F' || kind == 'I') {
            const int roll = random.Between(0, 999);
            if (roll < 10) {
                ++counts.entriesRemoved;
                continue;
            }
            if (roll < 20) {
                ++counts.entriesChanged;
                out += WithValue(line, 3, std::to_string(random.Between(1, 99)) + "x");
                out += lineBreak;
                continue;
            }
            if (roll < 30) {
                ++counts.entriesAdded;
                out += line;
                out += lineBreak;
                out += "F=NEW" + std::to_string(++added) + newField;
                out += kBreak;
                continue;
            }
        }
        out += line;
        out += lineBreak;
    }
    File file(to);
    file.Write(out);
    file.Close();
    return counts;
}

void GenerateDictionary(const std::string& path, std::uint64_t bytes, std::uint64_t seed) {
    Output out = Build(bytes, seed);
    Write(out, bytes, path);
}

std::string Describe(const MutationCounts& c) {
    return "tables: " + std::to_string(c.tablesAdded) + " added, " +
           std::to_string(c.tablesRemoved) + " removed, " + std::to_string(c.tablesChanged) +
           " changed; fields and indexes: " + std::to_string(c.entriesAdded) + " added, " +
           std::to_string(c.entriesRemoved) + " removed, " + std::to_string(c.entriesChanged) +
           " changed";
}

}  // namespace orvalen::bench
