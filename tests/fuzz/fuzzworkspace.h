#pragma once

#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares: a private folder for the files an input becomes (below
// TMPDIR, which scripts/fuzz points at a folder of its own), silent logging (the code under
// test logs every bad input it meets), and failed checks that end the run, so that libFuzzer
// keeps the input that broke a promise.
class FuzzWorkspace
{
public:
    static FuzzWorkspace &instance();

    // The path of name inside the private folder.
    QString path(const QString &name) const;
    // Writes the input to that file; answers its path.
    QString write(const QString &name, const uint8_t *data, size_t size) const;

    // Ends the process with a message when ok is false.
    static void check(bool ok, const char *what);

private:
    FuzzWorkspace();

    QTemporaryDir dir;
};
