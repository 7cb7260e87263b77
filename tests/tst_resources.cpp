#include "pellmarkconfig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTest>
#include <QXmlStreamReader>

// The trees built into the program: the interface pictures and the panel payload.
class TestResources : public QObject
{
    Q_OBJECT

private:
    static QString picturePath(const QString &name)
    {
        return QStringLiteral(":/multiplatform/assets/img/%1.png").arg(name);
    }

    static QString payloadSourceDir()
    {
        QString dir = QStringLiteral(PELLMARK_PAYLOAD_SOURCE_DIR);
#ifdef Q_OS_WIN
        // Built on Linux and run under Wine, which shows the Unix root as drive Z:.
        if (dir.startsWith(QLatin1Char('/')))
            dir.prepend(QStringLiteral("Z:"));
#endif
        return dir;
    }

    // Relative path to content of every file below root.
    static QMap<QString, QByteArray> filesBelow(const QString &root)
    {
        QMap<QString, QByteArray> files;
        const QDir base(root);
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            files.insert(base.relativeFilePath(path),
                         file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return files;
    }

private slots:
    void pictureSizes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        const struct
        {
            const char *name;
            int width;
            int height;
        } pictures[] = {
            {"icon_16", 16, 12},
            {"icon_32", 30, 23},
            {"icon_48", 44, 34},
            {"icon_64", 64, 64},
            {"icon_128", 128, 128},
            {"icon_256", 256, 256},
            {"icon_512", 511, 512},
            {"icon_regular", 316, 57},
            {"progress_bg", 198, 14},
            {"progress_1", 15, 14},
            {"progress_2", 105, 14},
            {"progress_3", 198, 14},
            {"tick", 113, 113},
            {"icon_sad_big", 136, 136},
            {"note", 129, 130},
            {"button_install", 163, 43},
            {"button_install_hover", 163, 43},
            {"button_install_active", 163, 43},
            {"button_uninstall", 203, 43},
            {"button_uninstall_hover", 203, 43},
            {"button_uninstall_active", 203, 43},
            {"button_manual", 172, 16},
            {"button_manual_hover", 172, 16},
            {"button_manual_active", 171, 14},
            {"button_start", 243, 43},
            {"button_start_hover", 243, 43},
            {"button_start_active", 243, 43},
            {"button_quit", 203, 43},
            {"button_quit_hover", 203, 43},
            {"button_quit_active", 203, 43},
            {"button_findps", 203, 43},
            {"button_findps_hover", 203, 43},
            {"button_findps_active", 203, 43},
        };
        for (const auto &picture : pictures)
            QTest::newRow(picture.name)
                << QString::fromLatin1(picture.name) << picture.width << picture.height;
    }
    void pictureSizes()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, height);
        const QImage image(picturePath(name));
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(width, height));
        QVERIFY(image.hasAlphaChannel());
    }

    void pictureFolderHoldsNothingElse()
    {
        const QDir folder(QStringLiteral(":/multiplatform/assets/img"));
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 33 + 26);
        QCOMPARE(folder.entryList({QStringLiteral("*.png")}, QDir::Files).size(), 33 + 26);
        QCOMPARE(folder.entryList({QStringLiteral("*@2x.png")}, QDir::Files).size(), 26);
    }

    // Every picture that a page shows has a twin for screens at 150 % and more: twice the
    // pixels, the same drawing. The window icon has larger sizes of its own.
    void highResolutionTwins_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList names =
            QDir(QStringLiteral(":/multiplatform/assets/img")).entryList(QDir::Files);
        for (const QString &file : names) {
            if (!file.endsWith(QLatin1String("@2x.png")) &&
                !file.startsWith(QLatin1String("icon_")))
                QTest::newRow(qPrintable(file.chopped(4))) << file.chopped(4);
        }
        QTest::newRow("icon_regular") << QStringLiteral("icon_regular");
        QTest::newRow("icon_sad_big") << QStringLiteral("icon_sad_big");
    }
    void highResolutionTwins()
    {
        QFETCH(QString, name);
        const QImage single(picturePath(name));
        const QImage twin(picturePath(name + QStringLiteral("@2x")));
        QVERIFY(!twin.isNull());
        QCOMPARE(twin.size(), single.size() * 2);
        QCOMPARE(twin.devicePixelRatio(), 2.0);
        QVERIFY(twin.hasAlphaChannel());
        // The same drawing: reduced to the 1x size it differs from the 1x picture only where
        // edges are smoothed.
        const QImage reduced =
            twin.scaled(single.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
        const QImage expected = single.convertToFormat(QImage::Format_ARGB32);
        int differing = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb a = reduced.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                const int most = qMax(qMax(qAbs(qAlpha(a) - qAlpha(b)), qAbs(qRed(a) - qRed(b))),
                                      qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
                differing += most > 16 ? 1 : 0;
            }
        }
        const qreal share = qreal(differing) / (expected.width() * expected.height());
        QVERIFY2(share < 0.25,
                 qPrintable(QStringLiteral("%1 % of the pixels differ").arg(share * 100)));
    }

    void buttonSets_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"install", "uninstall", "manual", "start", "quit", "findps"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void buttonSets()
    {
        QFETCH(QString, name);
        const QImage normal(picturePath(QStringLiteral("button_%1").arg(name)));
        const QImage hover(picturePath(QStringLiteral("button_%1_hover").arg(name)));
        const QImage pressed(picturePath(QStringLiteral("button_%1_active").arg(name)));
        QVERIFY(!normal.isNull());
        QVERIFY(!hover.isNull());
        QVERIFY(!pressed.isNull());
        QCOMPARE(hover.size(), normal.size());
        // Every state looks different, and the corners let the page show through.
        QVERIFY(hover != normal);
        QVERIFY(pressed != hover);
        QVERIFY(pressed != normal);
        for (const QImage &image : {normal, hover, pressed})
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }

    void payloadMatchesSources()
    {
        const QMap<QString, QByteArray> served =
            filesBelow(QStringLiteral(":/multiplatform/extension/common"));
        const QMap<QString, QByteArray> sources = filesBelow(payloadSourceDir());
        QVERIFY(!sources.isEmpty());
        QCOMPARE(served.keys(), sources.keys());
        for (auto it = sources.cbegin(); it != sources.cend(); ++it)
            QVERIFY2(served.value(it.key()) == it.value(), qPrintable(it.key()));
    }

    void manifestNamesTheApplicationFolder()
    {
        QFile file(QStringLiteral(":/multiplatform/extension/common/CSXS/manifest.xml"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name().toString(), QStringLiteral("ExtensionManifest"));
        const QXmlStreamAttributes attributes = xml.attributes();
        QCOMPARE(attributes.value(QLatin1String("ExtensionBundleId")).toString(),
                 QStringLiteral(PELLMARK_APP_FOLDER));
#ifdef PELLMARK_DEMO_PAYLOAD
        // The maker's own bundle may carry a version of its own.
        QCOMPARE(attributes.value(QLatin1String("ExtensionBundleVersion")).toString(),
                 QStringLiteral(PELLMARK_PRODUCT_VERSION));
#endif
    }

    void platformTreeIsAbsent()
    {
        QVERIFY(!QDir(QStringLiteral(":/platform")).exists());
        QVERIFY(!QFileInfo::exists(QStringLiteral(":/platform/extension")));
        QVERIFY(QDir(QStringLiteral(":/platform/extension")).entryList().isEmpty());
        QDirIterator it(QStringLiteral(":/platform"), QDirIterator::Subdirectories);
        QVERIFY(!it.hasNext());
    }
};

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
