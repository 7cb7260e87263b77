#include "install/payloadcopier.h"

#include "photoshop/generation.h"

#include "install/listedfiles.h"
#include "pellmarkconfig.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QResource>
#include <QThread>
#include <QWaitCondition>

#ifdef PELLMARK_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <deque>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

// Walks the payload folders in the order of the copy and unpacks each file, on a thread of its
// own, a few files ahead of the copy. A stored (uncompressed) resource is handed over as its
// own bytes, without a copy. Only the folders of the current path are listed at a time, so
// what it holds does not grow with the payload's files.
class PayloadCopier::Unpacker
{
public:
    enum class Kind { Enter, Leave, File };
    // One step of the copy: a folder entered (made when missing), that folder left again, or a
    // file with its content (ok false when it could not be read).
    struct Item
    {
        Kind kind = Kind::File;
        QString name;
        QByteArray content;
        qint64 held = 0; // counted against the budget until release()
        bool ok = true;
    };

    explicit Unpacker(const QList<QDir> &payloadDirs);
    // Stops the thread and waits for it: a copy that ends early leaves nothing running.
    ~Unpacker();
    Unpacker(const Unpacker &) = delete;
    Unpacker &operator=(const Unpacker &) = delete;

    // The next step; false after the last.
    bool next(Item *item);
    // The copy is done with an item's content.
    void release(qint64 held);

private:
    // At most this many steps wait, whatever their size: a stored file holds no memory of its
    // own, but each waiting step does.
    static constexpr std::size_t maxWaiting = 64;

    struct Level
    {
        QFileInfoList entries;
        int at = 0;
    };

    void run();
    // Advances the walk by one step; a file's content is not read yet (source names it).
    bool walk(Item *item, QString *source);
    static QFileInfoList list(const QDir &dir);
    // The bytes unpacking the file holds (none for a stored resource).
    static qint64 heldBy(const QString &source);
    static bool unpack(const QString &source, QByteArray *content);
    // A compressed resource's bytes, unpacked.
    static QByteArray uncompressed(const QResource &resource);

    // The walk: used by the thread, or by the copy itself when there is none.
    const QList<QDir> roots;
    int nextRoot = 0;
    std::vector<Level> levels;

    QMutex mutex;
    QWaitCondition changed;
    std::deque<Item> ready;
    qint64 heldBytes = 0; // unpacked and not yet released
    bool ended = false;   // the thread has handed over its last step
    bool stopping = false;
    std::unique_ptr<QThread> thread;
};

PayloadCopier::Unpacker::Unpacker(const QList<QDir> &payloadDirs)
    : roots(payloadDirs)
{
    thread.reset(QThread::create([this] { run(); }));
    thread->setObjectName(QStringLiteral("payload unpacker"));
    thread->start();
    if (!thread->isRunning() && !thread->isFinished()) {
        // The copy goes on without overlap: it walks and unpacks each file itself.
        qWarning() << QStringLiteral("Unpacking the payload on the install thread");
        thread.reset();
    }
}

PayloadCopier::Unpacker::~Unpacker()
{
    if (!thread)
        return;
    {
        QMutexLocker locker(&mutex);
        stopping = true;
        changed.wakeAll();
    }
    thread->wait();
}

void PayloadCopier::Unpacker::run()
{
    Item item;
    QString source;
    bool more = true;
    while (more) {
        more = walk(&item, &source);
        item.held = more && item.kind == Kind::File ? heldBy(source) : 0;
        {
            QMutexLocker locker(&mutex);
            // A file larger than the budget waits until nothing else is held.
            while (!stopping &&
                   !(ready.size() < maxWaiting &&
                     (item.held == 0 || heldBytes == 0 || heldBytes + item.held <= unpackBudget)))
                changed.wait(&mutex);
            if (stopping)
                return;
            heldBytes += item.held;
        }
        if (more && item.kind == Kind::File)
            item.ok = unpack(source, &item.content);
        QMutexLocker locker(&mutex);
        if (more)
            ready.push_back(std::move(item));
        // Nothing after a file that could not be read is needed: the copy stops there.
        ended = !more || !ready.back().ok;
        changed.wakeAll();
        if (ended)
            return;
        item = Item();
    }
}

bool PayloadCopier::Unpacker::next(Item *item)
{
    if (!thread) {
        QString source;
        if (!walk(item, &source))
            return false;
        if (item->kind == Kind::File)
            item->ok = unpack(source, &item->content);
        return true;
    }
    QMutexLocker locker(&mutex);
    while (ready.empty() && !ended)
        changed.wait(&mutex);
    if (ready.empty())
        return false;
    *item = std::move(ready.front());
    ready.pop_front();
    changed.wakeAll();
    return true;
}

void PayloadCopier::Unpacker::release(qint64 held)
{
    if (!thread || held == 0)
        return;
    QMutexLocker locker(&mutex);
    heldBytes -= held;
    changed.wakeAll();
}

bool PayloadCopier::Unpacker::walk(Item *item, QString *source)
{
    while (true) {
        if (levels.empty()) {
            // The payload folders' own content goes straight into the target.
            if (nextRoot >= roots.size())
                return false;
            levels.push_back({list(roots.at(nextRoot++)), 0});
            continue;
        }
        Level &level = levels.back();
        if (level.at >= level.entries.size()) {
            levels.pop_back();
            if (levels.empty())
                continue;
            *item = Item();
            item->kind = Kind::Leave;
            return true;
        }
        const QFileInfo entry = level.entries.at(level.at++);
        *item = Item();
        item->name = entry.fileName();
        if (entry.isDir()) {
            item->kind = Kind::Enter;
            levels.push_back({list(QDir(entry.absoluteFilePath())), 0});
        } else {
            item->kind = Kind::File;
            *source = entry.absoluteFilePath();
        }
        return true;
    }
}

QFileInfoList PayloadCopier::Unpacker::list(const QDir &dir)
{
    return dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

qint64 PayloadCopier::Unpacker::heldBy(const QString &source)
{
    if (source.startsWith(QLatin1Char(':'))) {
        const QResource resource(source);
        if (resource.compressionAlgorithm() == QResource::NoCompression)
            return 0;
        return qMax<qint64>(0, resource.uncompressedSize());
    }
    return qMax<qint64>(0, QFileInfo(source).size());
}

bool PayloadCopier::Unpacker::unpack(const QString &source, QByteArray *content)
{
    if (source.startsWith(QLatin1Char(':'))) {
        const QResource resource(source);
        if (!resource.isValid())
            return false;
        const qint64 size = resource.uncompressedSize();
        if (size < 0 || size > std::numeric_limits<int>::max())
            return false;
        if (resource.compressionAlgorithm() == QResource::NoCompression)
            *content =
                QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), int(size));
        else
            *content = uncompressed(resource);
        return content->size() == size;
    }
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *content = file.readAll();
    return file.error() == QFileDevice::NoError;
}

QByteArray PayloadCopier::Unpacker::uncompressed(const QResource &resource)
{
#ifdef PELLMARK_LIBDEFLATE
    // libdeflate unpacks zlib about three times as fast as zlib itself, which matters when the
    // copy has no second core to unpack on. The data is rcc's: the size in 4 bytes (big
    // endian), then the zlib stream, whose checksum libdeflate checks.
    const qint64 packed = resource.size();
    const qint64 size = resource.uncompressedSize();
    if (resource.compressionAlgorithm() == QResource::ZlibCompression && packed > 4 && size >= 0 &&
        size <= std::numeric_limits<int>::max()) {
        QByteArray content(int(size), Qt::Uninitialized);
        const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor *)>
            inflater(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        if (inflater && libdeflate_zlib_decompress(
                            inflater.get(), resource.data() + 4, std::size_t(packed - 4),
                            content.data(), std::size_t(size), nullptr) == LIBDEFLATE_SUCCESS)
            return content;
        return QByteArray();
    }
#endif
    return resource.uncompressedData();
}

PayloadCopier::PayloadCopier(QSet<QString> &installedFiles)
    : installedFiles(installedFiles)
{}

QStringList PayloadCopier::variants(const PhotoshopInstall &install)
{
    return Generation::payloadVariants(install.version, install.is64Bit);
}

QSet<QString> PayloadCopier::plannedTargets(const QList<PhotoshopInstall> &installations)
{
    QSet<QString> targets;
    const auto collect = [&targets](const QDir &payload, const QString &target,
                                    auto &self) -> void {
        const QFileInfoList entries =
            payload.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            const QString path = target + QLatin1Char('/') + entry.fileName();
            if (entry.isDir())
                self(QDir(entry.absoluteFilePath()), path, self);
            else
                targets.insert(path);
        }
    };
    for (const PhotoshopInstall &install : installations) {
        const QString app = QDir(install.extensionsPath).absolutePath() + QLatin1Char('/') +
                            QStringLiteral(PELLMARK_APP_FOLDER);
        const QStringList names = variants(install);
        for (const QString &tree : {QStringLiteral(":/multiplatform/extension"),
                                    QStringLiteral(":/platform/extension")}) {
            for (const QString &variant : names)
                collect(QDir(tree + QLatin1Char('/') + variant), app, collect);
        }
    }
    return targets;
}

bool PayloadCopier::installVariants(const PhotoshopInstall &install, const QDir &payloadDir,
                                    const SafeFolder &target)
{
    QList<QDir> sources;
    const QStringList names = variants(install);
    for (const QString &variant : names) {
        if (!QFileInfo(payloadDir.filePath(variant)).isDir())
            continue;
        QDir source(payloadDir);
        source.cd(variant);
        sources.append(source);
    }
    return copy(sources, target);
}

bool PayloadCopier::installDir(const QDir &payloadDir, const SafeFolder &target)
{
    return copy({payloadDir}, target);
}

bool PayloadCopier::copy(const QList<QDir> &payloadDirs, const SafeFolder &target)
{
    if (payloadDirs.isEmpty())
        return true;
    // Declared first: any return below lets the folders go, then stops and joins the thread.
    Unpacker unpacker(payloadDirs);
    std::vector<SafeFolder> entered; // the folders from target down to the current one
    Unpacker::Item item;
    while (unpacker.next(&item)) {
        const SafeFolder &here = entered.empty() ? target : entered.back();
        switch (item.kind) {
        case Unpacker::Kind::Enter: {
            // Made or entered without a link; a file in the way fails the copy.
            SafeFolder sub = here.makeFolder(item.name);
            if (!sub.isValid()) {
                qCritical() << QStringLiteral("Unable to install %1").arg(here.filePath(item.name));
                return false;
            }
            entered.push_back(std::move(sub));
            break;
        }
        case Unpacker::Kind::Leave:
            entered.pop_back();
            break;
        case Unpacker::Kind::File: {
            const QString path = here.filePath(item.name);
            bool ok = claim(here, item.name, path) && item.ok;
            if (ok) {
                QBuffer buffer(&item.content);
                ok = buffer.open(QIODevice::ReadOnly) &&
                     write(buffer, here, item.name, path, item.content.size());
            }
            item.content = QByteArray();
            unpacker.release(item.held);
            if (!ok) {
                qCritical() << QStringLiteral("Unable to install %1").arg(path);
                return false;
            }
            break;
        }
        }
    }
    return true;
}

bool PayloadCopier::installFile(QFile &payloadFile, const SafeFolder &target, const QString &name)
{
    const QString path = target.filePath(name);
    if (!claim(target, name, path) || !payloadFile.open(QIODevice::ReadOnly))
        return false;
    const bool ok = write(payloadFile, target, name, path, payloadFile.size());
    payloadFile.close();
    return ok;
}

bool PayloadCopier::claim(const SafeFolder &target, const QString &name, const QString &path)
{
    if (target.kind(name) != SafeFolder::Kind::Missing && !target.removeFile(name))
        return false;
    installedFiles.insert(path);
    return true;
}

bool PayloadCopier::write(QIODevice &source, const SafeFolder &target, const QString &name,
                          const QString &path, qint64 size)
{
    SafeFolder::Written written;
    if (!target.copyFile(source, name, written))
        return false;
    copied.insert(path, written);
    sizes.insert(path, size);
    return true;
}

bool PayloadCopier::cleanupDir(const SafeFolder &dir)
{
    QStringList removed;
    const bool ok = dir.removeContents(&removed);
    for (const QString &path : std::as_const(removed)) {
        installedFiles.remove(path);
        copied.remove(path);
        sizes.remove(path);
    }
    return ok;
}

bool PayloadCopier::verify(const ListedFiles &listed) const
{
    bool ok = true;
    for (auto it = copied.cbegin(); it != copied.cend(); ++it) {
        // Read where it was written: through the run's folders, never through a link.
        ListedPath path;
        ProductRoots::State state = ProductRoots::State::Refused;
        const SafeFolder folder =
            listed.resolve(it.key(), &path) ? listed.openFolder(path, &state) : SafeFolder();
        if (!folder.isValid() || !folder.holdsWritten(path.names.last(), it.value())) {
            qCritical() << QStringLiteral("Unable to install %1").arg(it.key());
            ok = false;
        }
    }
    return ok;
}

qint64 PayloadCopier::writtenBytes() const
{
    qint64 bytes = 0;
    for (const qint64 size : sizes)
        bytes += size;
    return bytes;
}
