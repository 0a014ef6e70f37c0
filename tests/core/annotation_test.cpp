// What the tree paints after a node's caption: the description, and a field's type and length.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "view/dd_annotation.h"

namespace orvalen {
namespace {

using test::Cp;
using test::Utf;

struct AnnotationCase {
    const char* what;
    const char* line;  // UTF-8, one entry line after a table line
    const char* annotation;
};

TEST(NodeAnnotation, DescriptionThenTypeAndLength) {
    const std::vector<AnnotationCase> cases = {
        {"a field: C and its length", "F=SP25      |(P)Номер            |C   |50    |0",
         "(p)Номер  C 50"},
        {"a precision after a point", "F=SP19|(P)ЦенаРозничная|N|12|2", "(p)ЦенаРозничная  N 12.2"},
        {"a precision of zeros is none", "F=SP20|Сумма|N|10|00", "Сумма  N 10"},
        {"an empty precision", "F=SP21|Дата|D|8|", "Дата  D 8"},
        {"blanks around every value", "F=SP22|  Код  | c |  9 |  0 ", "Код  C 9"},
        {"no description: the type alone", "F=SP23|    |C|9|0", "C 9"},
        {"no type: the length alone", "F=SP24|Код||9|0", "Код  9"},
        {"a length of 0 says nothing", "F=ROW_ID|row id|I|0|0", "row id  I"},
        {"a line cut short gives no type", "F=SP26|Имя|C", "Имя"},
        {"nothing to show", "F=SP27|  |  |  |  ", ""},
        {"an index: its description", "I=IDD       |ID object     |1     |ID|IDD", "id object"},
        {"an index without one", "I=IDD       |              |0     |ID|IDD", ""},
        {"a table shows its description in its caption", "T=SC1|Справочник Х|A|SC1|1", ""},
        {"a table's full name from the comment line before it",
         "#==TABLE no 1      : Справочник ХранилищаДополнительнойИнформации\r\n"
         "T=SC1|Справочник ХранилищаДополнительно|A|SC1|1",
         "Справочник ХранилищаДополнительнойИнформации"},
        {"a comment line holding no more than the description",
         "#==TABLE no 1      : Справочник Х\r\nT=SC1|Справочник Х|A|SC1|1", ""},
    };
    for (const AnnotationCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto target = test::LoadBytes(Cp(std::string("D=V|Заголовок|\r\n") + c.line));
        ASSERT_EQ(target->placed.size(), 2u);
        EXPECT_EQ(Utf(NodeAnnotation(target->placed[1])), c.annotation);
        EXPECT_EQ(NodeAnnotation(target->placed[0]), "");  // the header
    }
}

TEST(NodeAnnotation, AProcedureShowsItsDescription) {
    const std::string value = Cp("sp_count|  Счётчик записей |@table|select 1");
    auto bytes = std::make_unique<char[]>(value.size());
    std::memcpy(bytes.get(), value.data(), value.size());
    const DictionaryText text(std::move(bytes), value.size());
    TDDEntry procedure;
    procedure.Kind = dkProcedure;
    procedure.sqlDictionary = true;
    procedure.text = &text;
    procedure.valueLength = static_cast<std::uint32_t>(value.size());
    EXPECT_EQ(Utf(NodeAnnotation(procedure)), "Счётчик записей");
}

}  // namespace
}  // namespace orvalen
