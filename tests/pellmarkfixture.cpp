// Makes and reads Wine prefixes for the end-to-end tests and the demo, without Wine:
//   pellmark-fixture make PREFIX [--win32] [--photoshop VIEW:SUBKEY:FOLDER:MAJOR.MINOR:BITS]...
//   pellmark-fixture query PREFIX [--view 32|64] KEY [NAME]
//   pellmark-fixture install|uninstall|discover PREFIX
// "make" refuses a folder that already holds a prefix. VIEW and BITS are 32 or 64; FOLDER is a
// path of drive C ("C:\Program Files\Adobe\Adobe Photoshop CC 2015"). "query" prints the string
// value NAME of KEY (relative to HKEY_LOCAL_MACHINE, as a program of that view names it; a
// REG_DWORD as "dword:DECIMAL"), or with no NAME only tells by its exit code whether the key
// exists. "install" and "uninstall" run the install engine on the prefix without a window (exit
// code 0 when the run finished, 1 when it failed), for tests that kill a run part-way; "discover"
// does what "install" does before the run, so such a test can tell where the run starts.

#include "fixtureprefix.h"
#include "installworker.h"
#include "photoshop/basephotoshoputil.h"
#include "photoshoputil.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace {

struct Photoshop
{
    quint32 view = BasePhotoshopUtil::View64Key;
    QString subKey;
    QString folder;
    int major = 0;
    int minor = 0;
    bool is64Bit = true;
};

bool parseBits(const QString &text, bool *is64Bit)
{
    *is64Bit = text == QLatin1String("64");
    return *is64Bit || text == QLatin1String("32");
}

// The folder holds a drive letter's colon, so the fields are taken from both ends.
bool parsePhotoshop(const QString &text, Photoshop *photoshop)
{
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() < 5)
        return false;
    bool view64 = false;
    const QStringList version = fields.at(fields.size() - 2).split(QLatin1Char('.'));
    bool majorOk = false;
    bool minorOk = false;
    photoshop->subKey = fields.at(1);
    photoshop->folder = fields.mid(2, fields.size() - 4).join(QLatin1Char(':'));
    photoshop->major = version.value(0).toInt(&majorOk);
    photoshop->minor = version.value(1).toInt(&minorOk);
    if (!parseBits(fields.first(), &view64) || !parseBits(fields.last(), &photoshop->is64Bit) ||
        version.size() != 2 || !majorOk || !minorOk || photoshop->subKey.isEmpty())
        return false;
    photoshop->view = view64 ? BasePhotoshopUtil::View64Key : BasePhotoshopUtil::View32Key;
    return true;
}

int make(const QCommandLineParser &parser, const QString &folder)
{
    QTextStream err(stderr);
    if (QFileInfo::exists(folder + QStringLiteral("/system.reg"))) {
        err << "A prefix already exists in " << folder << Qt::endl;
        return 1;
    }
    QList<Photoshop> photoshops;
    const QStringList descriptions = parser.values(QStringLiteral("photoshop"));
    for (const QString &description : descriptions) {
        Photoshop photoshop;
        if (!parsePhotoshop(description, &photoshop)) {
            err << "Not VIEW:SUBKEY:FOLDER:MAJOR.MINOR:BITS: " << description << Qt::endl;
            return 2;
        }
        photoshops.append(photoshop);
    }

    const bool is64Bit = !parser.isSet(QStringLiteral("win32"));
    FixturePrefix prefix(folder, is64Bit);
    if (!prefix.isValid()) {
        err << "Unable to make a prefix in " << folder << Qt::endl;
        return 1;
    }
    for (const Photoshop &photoshop : std::as_const(photoshops)) {
        // A 32-bit prefix has one view, the one 32-bit programs see.
        const quint32 view = is64Bit ? photoshop.view : quint32(BasePhotoshopUtil::DefaultView);
        if (!prefix.addPhotoshop(view, photoshop.subKey, photoshop.folder, photoshop.major,
                                 photoshop.minor, photoshop.is64Bit)) {
            err << "Unable to add Photoshop " << photoshop.subKey << " in " << photoshop.folder
                << Qt::endl;
            return 1;
        }
    }
    QTextStream(stdout) << "Made " << (is64Bit ? "a 64-bit" : "a 32-bit") << " prefix in "
                        << prefix.path() << " with " << photoshops.size() << " Photoshop"
                        << Qt::endl;
    return 0;
}

int query(const QCommandLineParser &parser, const QString &folder, const QStringList &rest)
{
    QTextStream err(stderr);
    const QString viewText = parser.value(QStringLiteral("view"));
    bool view64 = true;
    if (rest.isEmpty() || rest.size() > 2 || !parseBits(viewText, &view64)) {
        err << "Usage: query PREFIX [--view 32|64] KEY [NAME]" << Qt::endl;
        return 2;
    }
    if (!QFileInfo::exists(folder + QStringLiteral("/system.reg"))) {
        err << "No prefix in " << folder << Qt::endl;
        return 2;
    }
    const FixturePrefix prefix(folder, true);
    const quint32 view = view64 ? BasePhotoshopUtil::View64Key : BasePhotoshopUtil::View32Key;
    if (rest.size() == 1)
        return prefix.hasRegistryKey(view, rest.first()) ? 0 : 1;
    QString value;
    quint32 number = 0;
    if (prefix.readRegistryString(view, rest.first(), rest.last(), &value))
        QTextStream(stdout) << value << Qt::endl;
    else if (prefix.readRegistryDword(view, rest.first(), rest.last(), &number))
        QTextStream(stdout) << "dword:" << number << Qt::endl;
    else
        return 1;
    return 0;
}

int run(const QString &command, const QString &folder)
{
    if (!QFileInfo::exists(folder + QStringLiteral("/system.reg"))) {
        QTextStream(stderr) << "No prefix in " << folder << Qt::endl;
        return 2;
    }
    const Machine machine(QFileInfo(folder).absoluteFilePath());
    PhotoshopUtil util(machine);
    InstallWorker worker(machine);
    bool finished = false;
    QObject::connect(&worker, &BaseInstallWorker::finished, [&finished] { finished = true; });
    if (command == QLatin1String("discover")) {
        util.detectInstallations();
        return 0;
    }
    if (command == QLatin1String("install")) {
        util.detectInstallations();
        worker.startInstall(util.installations);
    } else {
        worker.startUninstall();
    }
    return finished ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes and reads fixture Wine prefixes."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("make, query, install, uninstall or discover"));
    parser.addPositionalArgument(QStringLiteral("prefix"), QStringLiteral("the prefix folder"));
    parser.addOption({QStringLiteral("win32"), QStringLiteral("make: a 32-bit prefix")});
    parser.addOption({QStringLiteral("photoshop"), QStringLiteral("make: a Photoshop installation"),
                      QStringLiteral("VIEW:SUBKEY:FOLDER:MAJOR.MINOR:BITS")});
    parser.addOption({QStringLiteral("view"), QStringLiteral("query: the registry view"),
                      QStringLiteral("32|64"), QStringLiteral("64")});
    parser.process(app);

    const QStringList arguments = parser.positionalArguments();
    const QString command = arguments.value(0);
    const QString folder = arguments.value(1);
    if (command == QLatin1String("make") && arguments.size() == 2)
        return make(parser, folder);
    if (command == QLatin1String("query") && !folder.isEmpty())
        return query(parser, folder, arguments.mid(2));
    if ((command == QLatin1String("install") || command == QLatin1String("uninstall") ||
         command == QLatin1String("discover")) &&
        arguments.size() == 2)
        return run(command, folder);
    parser.showHelp(2);
}
