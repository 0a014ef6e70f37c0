#pragma once
// The program's fonts, asked for by their families, with metric-compatible stand-ins.

#include <QFont>

QFont WindowFont();  // "MS Sans Serif" 8 pt
QFont PaneFont();    // "Courier New" 9 pt
QFont TitleFont();   // "Arial Black" 11 pt
