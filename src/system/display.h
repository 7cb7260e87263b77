#pragma once

#include <QString>

// Why a window cannot be shown in this session, before Qt is asked to (Qt ends the process
// when its platform plug-in finds no display); empty when it can, as far as can be told.
// Each platform implements it.
QString missingDisplay();
