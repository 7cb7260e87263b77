#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TestFiles {

bool write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray stringData(const QString &text)
{
    QByteArray data;
    for (QChar c : text)
        data += char(c.unicode() & 0xff) + QByteArray(1, char(c.unicode() >> 8));
    return data + QByteArray(2, '\0');
}

} // namespace TestFiles
