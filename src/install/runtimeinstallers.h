#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <functional>

// The runtime installers of the payload: each copied into a fresh protected folder of its own
// and run from there, the x64 one only on 64-bit Windows.
class RuntimeInstallers
{
public:
    // Called before each installer, with how many a run on this Windows has.
    using Step = std::function<void(int total)>;
    // Runs one installer and waits for it.
    using Run = std::function<void(const QString &path, const QStringList &arguments)>;

    // Runs the installers found in redistDir; false when one could not be put in place.
    static bool install(const QDir &redistDir, bool is64BitWindows, const Step &step,
                        const Run &run);
};
