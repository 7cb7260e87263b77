#include "install/runtimeinstallers.h"

#include "pellmarkconfig.h"
#include "system/safefolder.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>

bool RuntimeInstallers::install(const QDir &redistDir, bool is64BitWindows, const Step &step,
                                const Run &run)
{
    // A fresh protected folder per run, in a folder only an administrator can change: nobody
    // else can have placed a program there or swap the folder away.
    const SafeFolder tempFolder =
        SafeFolder::openTemporary(QStringLiteral(PELLMARK_APP_FOLDER "-temp"));
    const QString workName = QStringLiteral(PELLMARK_PRODUCT_CODE "-") +
                             QString::number(QRandomGenerator::system()->generate64(), 36);
    SafeFolder work;
    if (tempFolder.kind(workName) == SafeFolder::Kind::Missing)
        work = tempFolder.makeFolder(workName, SafeFolder::Access::Protected);
    if (!work.isValid() || !work.isProtected() || !work.entries().isEmpty()) {
        qCritical() << QStringLiteral("Unable to create a working folder for runtime installers");
        return false;
    }

    const QString x64Runtime = QStringLiteral("vcredist_x64.exe");
    const int total = is64BitWindows ? 2 : 1;
    const QStringList names =
        redistDir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    bool ok = true;
    for (const QString &name : names) {
        if (name == x64Runtime && !is64BitWindows)
            continue;
        step(total);

        QFile source(redistDir.filePath(name));
        if (!source.open(QIODevice::ReadOnly) ||
            !work.copyFile(source, name, nullptr, SafeFolder::Mode::Executable)) {
            qCritical() << QStringLiteral("Unable to copy runtime installer %1").arg(name);
            ok = false;
            break;
        }
        run(work.filePath(name), {QStringLiteral("/q"), QStringLiteral("/norestart")});
        work.removeFile(name);
    }
    work.removeContents();
    work = SafeFolder();
    tempFolder.removeFolder(workName);
    return ok;
}
