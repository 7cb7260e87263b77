// Checks that the installer carries and installs exactly the extension bundle in a folder:
//   pellmark-payload-check FOLDER
// The payload tree must hold FOLDER's files byte for byte, and an install run into an empty
// extensions folder must write exactly those into the application folder. Exits with 0 when
// both hold.

#include "fakeinstallworker.h"
#include "pellmarkconfig.h"
#include "photoshop/photoshopinstall.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QTemporaryDir>

namespace {

// Relative path to content of every file below root.
QMap<QString, QByteArray> filesBelow(const QString &root)
{
    // Keys are paths relative to root, so "/b/js/main.js" below "/b" becomes "js/main.js" and the
    // two trees compare path by path whatever their absolute location.
    QMap<QString, QByteArray> files;
    const QDir base(root);
    // Hidden brings dot files into the comparison; only files are listed, so an empty folder in
    // either tree makes no difference.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(base.relativeFilePath(path), TestFiles::read(path));
    }
    return files;
}

// Checks both ways and logs every difference instead of stopping at the first, so one run reports
// all of them; true only when both maps hold the same paths with equal bytes.
bool same(const QString &what, const QMap<QString, QByteArray> &found,
          const QMap<QString, QByteArray> &expected)
{
    bool ok = true;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!found.contains(it.key())) {
            qCritical() << QStringLiteral("%1 lacks %2").arg(what, it.key());
            ok = false;
        } else if (found.value(it.key()) != it.value()) {
            qCritical() << QStringLiteral("%1 has another %2").arg(what, it.key());
            ok = false;
        }
    }
    // The first loop cannot see extra files, so this second pass finds those.
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (!expected.contains(it.key())) {
            qCritical() << QStringLiteral("%1 has %2 besides the bundle").arg(what, it.key());
            ok = false;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Exit code 2 means the check could not be set up; 1 means a check failed.
    if (arguments.size() != 2) {
        qCritical() << QStringLiteral("Usage: pellmark-payload-check FOLDER");
        return 2;
    }
    const QMap<QString, QByteArray> bundle = filesBelow(arguments.at(1));
    // With no files, the comparisons would pass for empty trees too, so an empty bundle is
    // refused.
    if (bundle.isEmpty()) {
        qCritical() << QStringLiteral("No files below %1").arg(arguments.at(1));
        return 2;
    }
    // The leading ":" reads the tree from the Qt resources built into the program.
    bool ok = same(QStringLiteral("The payload tree"),
                   filesBelow(QStringLiteral(":/multiplatform/extension/common")), bundle);

    QTemporaryDir temp;
    const QString data = temp.filePath(QStringLiteral("data"));
    PhotoshopInstall install;
    install.applicationPath = QStringLiteral("C:/Program Files/Adobe/Adobe Photoshop CC 2015");
    install.pluginPath = install.applicationPath + QStringLiteral("/Plug-ins");
    install.extensionsPath = temp.filePath(QStringLiteral("extensions"));
    install.version = 90;
    install.is64Bit = true;
    if (!temp.isValid() || !QDir().mkpath(data) || !QDir().mkpath(install.extensionsPath)) {
        qCritical() << QStringLiteral("Unable to make the test folders");
        return 2;
    }
    FakeInstallWorker worker(data);
    bool finished = false;
    // finished is read as soon as startInstall returns, so only a signal emitted during that call
    // counts; a run that never emits it is a failure.
    QObject::connect(&worker, &BaseInstallWorker::finished, [&finished] { finished = true; });
    worker.startInstall({install});
    if (!finished) {
        qCritical() << QStringLiteral("The install run failed");
        return 1;
    }
    // same comes before ok so it still runs and logs when the payload check already failed.
    ok =
        same(QStringLiteral("The application folder"),
             filesBelow(QDir(install.extensionsPath).filePath(QStringLiteral(PELLMARK_APP_FOLDER))),
             bundle) &&
        ok;
    if (ok)
        qDebug() << QStringLiteral("The installer carries and installs the %1 files of %2")
                        .arg(bundle.size())
                        .arg(arguments.at(1));
    return ok ? 0 : 1;
}
