select $з.Пробел, [sp7]]], sp5 from [sc1;drop table x;--] з, $Справочник.Добрый
