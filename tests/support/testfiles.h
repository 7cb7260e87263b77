#pragma once

#include <QByteArray>
#include <QString>

// Small file helpers for test fixtures.
namespace TestFiles {

// Writes content to path, creating the folders above it.
bool write(const QString &path, const QByteArray &content);
// The content of path, or an empty array when it cannot be read.
QByteArray read(const QString &path);
// The bytes a string value of the registry holds: UTF-16LE with a terminating NUL.
QByteArray stringData(const QString &text);

} // namespace TestFiles
