select к.sp18 from sc14 к -- Номенклатура
