#pragma once

#include <QString>
#include <QStringList>

// A listed path cut into the folder a walk starts from (an extensions folder of the run, or the
// data folder) and the names below it.
struct ListedPath
{
    QString root;
    QStringList names; // the application folder, sub-folders, the file
    bool climb = true; // whether emptied folders up to the application folder go too
};
