#pragma once

#include <QString>

// The folders Windows names for this user and the machine, "/"-separated; empty when unknown.
// Discovery and the engine both ask here.
class KnownFolders
{
public:
    static QString userAppData();   // %APPDATA%
    static QString commonFiles();   // the 32-bit programs' Common Files
    static QString commonAppData(); // %ProgramData%
};
