#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

class QIODevice;

// A folder held open, reached from a folder the system names without passing through a link,
// and the file operations inside it. Each operation acts on the entry of this open folder, never
// on a path that someone could redirect between a check and the act: the elevated installer
// works in folders that standard users can write. Links are never followed below the folder
// that open() was given; a link is only ever removed itself.
//
// Each platform implements it: file descriptors and the *at() calls on Linux, handles on
// Windows (the folders of a walk stay open without delete sharing, so they cannot be renamed
// or replaced while in use).
class SafeFolder
{
public:
    enum class Kind { Missing, File, Folder, Link, Other };
    // Who may change a folder made here: anyone the parent lets (Inherited), or only the
    // system and administrators, with read and execute for users (Protected).
    enum class Access { Inherited, Protected };
    enum class ReadResult { Ok, Missing, NotAFile, TooLarge, Failed };
    // Whose area a base folder is: the current user's application-data folder, or a
    // machine-wide folder (the Common Files CEP folders) that only administrators may own.
    enum class Area { User, Machine };
    // What a copied file may do: be read by everyone, or also be run.
    enum class Mode { Regular, Executable };
    // Who owns a file that replaceFile() writes: the installer (its own list), or whoever
    // owned the file it replaces (a registry that Wine must go on writing).
    enum class Owner { Installer, KeepOld };

    // A running checksum of a file's content, however it is cut into pieces: a copy is checked
    // against what was written without reading (and unpacking) its source again.
    // XXH3 (64 bits): fast, and kept by others.
    class Digest
    {
    public:
        Digest();
        ~Digest();
        Digest(const Digest &other);
        Digest &operator=(const Digest &other);
        Digest(Digest &&other) noexcept;
        Digest &operator=(Digest &&other) noexcept;

        void add(const char *data, qint64 size);
        quint64 value() const;
        // The same checksum without its running state, for keeping: nothing more is added.
        Digest finished() const;
        bool operator==(const Digest &other) const;
        bool operator!=(const Digest &other) const { return !(*this == other); }

    private:
        struct State;
        std::unique_ptr<State> state; // made by the first add(): none is the empty content
        qint64 total = 0;
        bool isFinished = false;
        quint64 finishedValue = 0;
    };

    SafeFolder() = default;
    ~SafeFolder();
    SafeFolder(SafeFolder &&other) noexcept;
    SafeFolder &operator=(SafeFolder &&other) noexcept;
    SafeFolder(const SafeFolder &) = delete;
    SafeFolder &operator=(const SafeFolder &) = delete;

    // Opens a folder that the system or the discovery names; links in its own path are
    // followed. Invalid when it is missing or not a folder.
    static SafeFolder open(const QString &path);

    // Opens the base of an area, a folder the system names (links in its path are followed), and
    // judges the folder it leads to: it must be owned by the area's owner (the user whose
    // application-data folder it is, or an administrator). user names that user where owners are
    // numbers (POSIX; -1: this process's user); Windows takes the process's token. Invalid
    // otherwise; reason says why.
    static SafeFolder openBase(const QString &path, Area area, qint64 user = -1,
                               QString *reason = nullptr);
    // The same judgement for a folder already held, reached without links from a judged place.
    static SafeFolder asBase(SafeFolder folder, Area area, qint64 user = -1,
                             QString *reason = nullptr);
    // The sub-folder of that name, made first when missing and make is set. A link there is
    // followed only when the folder it leads to lies inside this folder's base by final path
    // and is owned by the user or an administrator (an administrator only, in the Machine
    // area). Invalid otherwise; errorString() says why.
    SafeFolder openInside(const QString &name, bool make) const;
    // The path the system gives the open folder now (Linux: through /proc/self/fd; Windows:
    // GetFinalPathNameByHandleW), "/"-separated; empty when it cannot be had.
    QString finalPath() const;
    // The final path of the base this folder was reached from; empty for a folder opened by
    // open().
    QString basePath() const;

    // How this platform compares file names.
    static Qt::CaseSensitivity nameCase();
    // Whether anything stands at the path (a link itself included), for log lines and for telling
    // a missing folder from a refused one; nothing is opened.
    static bool exists(const QString &path);
    // Whether the folder at path is one this process may change, to say why a removal failed.
    static bool isWritableFolder(const QString &path);

    // The same open folder under a second handle, for a holder of its own.
    SafeFolder duplicate() const;

    bool isValid() const;
    // The path it was reached by, "/"-separated: the opened path and the names below it.
    QString path() const;
    QString filePath(const QString &name) const;

    // What stands at that name, the entry itself (a link is a Link, whatever it points to).
    Kind kind(const QString &name) const;
    // The entry's own name as it stands here: name itself when it exists, else the first entry
    // that matches it without regard to letter case (as Windows finds names); empty for none.
    QString findEntry(const QString &name) const;
    // The folders below, one name after the other, each entered without following a link and
    // found as findEntry() finds it. Invalid when a step is missing, a link or no folder.
    SafeFolder walk(const QStringList &names) const;
    // What the link of that name holds, as written; empty when it is no link.
    QString linkTarget(const QString &name) const;

    // Why the entry of that name (the open folder itself for an empty name) is not the
    // machine's own: it must be no link, owned by an administrator (POSIX: root) and changeable
    // by no one else; a file must have one name. With sharedEntries a folder may let others add
    // entries of their own, as long as they cannot touch anyone else's (POSIX: sticky). Empty
    // when it is the machine's own or missing.
    QString machineRefusal(const QString &name, bool sharedEntries = false) const;
    // The owner of the open folder: a user id where owners are numbers (POSIX), else -1.
    qint64 ownerId() const;
    // The user this process runs as, as ownerId() gives owners; -1 where owners are no numbers.
    static qint64 processUserId();
    // Whether this process runs as an administrator (POSIX: root).
    static bool processIsAdministrator();
    // The login name of the user this process runs as; empty when it cannot be had.
    static QString processUserName();

    // How the owners of folders are told apart. Strict: an administrator's folder is owned by
    // the system, Administrators or root. SingleOwner: the Windows build under Wine, which
    // reports every file as its one Unix user's: that user stands for the machine's owners.
    // The program's entry chooses it once, before any folder is judged.
    enum class OwnerPolicy { Strict, SingleOwner };
    static void setOwnerPolicy(OwnerPolicy policy);
    // The policy this process's system calls for: SingleOwner for a Windows program under Wine.
    static OwnerPolicy systemOwnerPolicy();
    // Every name in the folder, hidden ones included; "." and ".." are not listed.
    QStringList entries() const;

    // The sub-folder of that name; invalid when it is missing, a link or no folder.
    SafeFolder folder(const QString &name) const;
    // The same, made first when nothing stands at that name.
    SafeFolder makeFolder(const QString &name, Access access = Access::Inherited) const;
    // A new sub-folder of that name, made as makeFolder() makes one; invalid when anything
    // stands there already, so that what it holds is this call's own.
    SafeFolder makeNewFolder(const QString &name) const;

    // A new folder of that name that only the system and administrators (Linux: this process's
    // user) may enter; invalid when anything stands there already.
    SafeFolder makePrivateFolder(const QString &name) const;
    // Whether the file of that name (never a link) is the running program itself, judged by
    // file identity: a copy or another name of it elsewhere is not.
    bool isRunningProgram(const QString &name) const;
    // Writes the running program, as the system keeps its image, into a new file of that name.
    bool copyRunningProgram(const QString &name) const;
    // The size of the running program's file; 0 when it cannot be read.
    static qint64 runningProgramSize();
    // Starts the program of that name in this folder, with the folder as its current folder.
    // POSIX runs the very file it opened and judged (a regular file of this process's user with
    // one name), never a path; on Windows the folders held open keep the path fixed. With wait,
    // waits for it and gives its exit code (a crash counts as 1).
    bool startProgram(const QString &name, const QStringList &arguments, bool wait,
                      int *exitCode = nullptr) const;
    // Marks the open folder as in use by this process and the programs it starts, until all of
    // them have ended; isInUse() tells it in another process (POSIX: a lock on the folder that
    // started programs inherit; Windows keeps running programs' files from removal itself).
    bool markInUse() const;
    bool isInUse() const;

    // A folder for this run's temporary files that no one but an administrator (POSIX: root or
    // this process's user) can change, nor any folder above it. POSIX: the temporary folder the
    // environment names when its whole chain is such, else the system's own. Windows: the
    // system's temporary folder for elevated programs where it has one, else a folder of
    // machineFolderName in the machine-wide application-data folder, made for administrators
    // only; never the user's. Invalid, with reason, when there is none.
    static SafeFolder openTemporary(const QString &machineFolderName, QString *reason = nullptr);

    // Removes a file or a link itself, never a folder and never what a link points to. A
    // read-only file is made writable first only when no other name links to it.
    bool removeFile(const QString &name) const;
    // Removes an empty sub-folder; refuses a link.
    bool removeFolder(const QString &name) const;
    // Moves the entry of that name into target (on the same volume) as newName, never over
    // anything that stands there; a link moves as itself.
    bool moveTo(const QString &name, const SafeFolder &target, const QString &newName) const;
    // Swaps the entries of two names in this folder in one step, so that at no moment either
    // name is missing (Linux: renameat2() with RENAME_EXCHANGE). Where the system or the file
    // system cannot (Windows; some Linux file systems), nothing changes, *unsupported is set
    // and false returned.
    bool exchange(const QString &name, const QString &other, bool *unsupported = nullptr) const;
    // The path of a file in this folder or below that another program holds open so that it
    // cannot be removed, nor its folders renamed (Windows: opened without delete sharing);
    // empty when there is none. POSIX: always empty, an open file can go.
    QString findHeldFile() const;
    // Marks the entry of that name (the open folder itself for an empty name) for removal when
    // the system next starts (Windows; elsewhere there is no such thing and it fails).
    bool removeAtRestart(const QString &name) const;
    // Removes everything inside, depth first: links themselves, never what they point to.
    // Adds the path of each file removed to removedFiles. Goes on after a failure.
    bool removeContents(QStringList *removedFiles = nullptr) const;

    // Writes a new file of that name with the rest of source (an error when anything stands
    // there already), and the checksum of what it wrote into written. Linux: 0644, or 0755
    // for an Executable, whatever the umask; Windows: the folder's access list.
    bool copyFile(QIODevice &source, const QString &name, Digest *written = nullptr,
                  Mode mode = Mode::Regular) const;
    // What a copy wrote, to tell later whether the file at its name still holds it. POSIX: the
    // file itself (device and inode), its size and times as the copy left them; Windows: the
    // checksum of what was written.
    struct Written
    {
        Digest digest;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modified = 0; // nanoseconds
        qint64 changed = 0;
    };
    // The same copy of a Mode::Regular file, noting what it wrote.
    bool copyFile(QIODevice &source, const QString &name, Written &written) const;
    // Whether the file of that name, opened without following a link, is still what copyFile()
    // wrote. POSIX: the same file, of the same size, unchanged since, told without reading it:
    // a read would only return what the writes, which the system confirmed, left in its
    // cache. Windows: read back, its checksum against the one written.
    bool holdsWritten(const QString &name, const Written &written) const;
    // The checksum of the file of that name, read without following a link; false when it
    // cannot be read.
    bool digest(const QString &name, Digest *digest) const;
    // The whole content of the file of that name, when it is a file of at most limit bytes.
    ReadResult readFile(const QString &name, qint64 limit, QByteArray *content) const;
    // Replaces the file of that name as a whole: written beside it under a name of its own,
    // flushed to the disk, then renamed over it, so that the name holds the old or the new
    // content whatever happens. Leftovers of an interrupted earlier call are removed first.
    // With Owner::KeepOld the new file keeps the old one's permissions and owner (Linux; on
    // Windows it has what the folder gives new files either way); with Owner::Installer it is
    // a fresh file of the installer's own (Linux: 0644).
    bool replaceFile(const QString &name, const QByteArray &content,
                     Owner owner = Owner::KeepOld) const;
    // Takes the new file's content in pieces, so that a large file need not be held whole.
    using PieceWriter = std::function<bool(const char *data, qint64 size)>;
    // Writes the new content through write, which answers false once a write failed; answers
    // whether all of it was written. False leaves the old file as it was.
    using Producer = std::function<bool(const PieceWriter &write)>;
    // The same replacement, the content written by produce.
    bool replaceFile(const QString &name, const Producer &produce,
                     Owner owner = Owner::KeepOld) const;

    // Removes what an interrupted replaceFile() of that name left beside it.
    bool removeLeftovers(const QString &name) const;

    // Whether only the system and administrators (on Linux: this process's user, without
    // group or other write permission) can change the folder.
    bool isProtected() const;
    // Makes it so: owner and access list (owner and mode) as a Protected folder gets them.
    bool protect() const;

    // What went wrong in the last failed operation, for the log.
    QString errorString() const;

    // The open handle, for the other classes of this room that act on entries of the folder.
    qintptr nativeHandle() const { return handle; }

private:
    SafeFolder(qintptr handle, const QString &path, const QString &systemPath);
    void close();
    // Records what failed, with the platform's last error, for errorString(); false.
    bool fail(const QString &operation, const QString &name) const;
    // The name replaceFile() writes beside name, and whether an entry is one such.
    static QString temporaryName(const QString &name);
    static bool isTemporaryName(const QString &entry, const QString &name);

    // The loops both platforms run on an open file, given its write or read (read as far as
    // asked, fewer bytes only at the end, -1 on an error).
    using Writer = std::function<bool(const char *data, qint64 size)>;
    using Reader = std::function<qint64(char *data, qint64 size)>;
    static constexpr qint64 chunkSize = 256 * 1024;
    // Writes the rest of source through write, adding what was written to written.
    bool writeFrom(QIODevice &source, const QString &name, Digest *written,
                   const Writer &write) const;
    // POSIX: creates name (never there before, never through a link) and writes source into it;
    // the open file, or -1 with the failure recorded. The caller closes it.
    qintptr createFrom(QIODevice &source, const QString &name, Digest *written, Mode mode) const;
    // Reads to the end through read, handing each piece to take until take returns false.
    // False on a read error (recorded) or when take stopped it.
    bool readThrough(const QString &name, const Reader &read, const Writer &take) const;
    // Reads to the end through read into content, as long as it stays within limit; content
    // is left empty unless Ok.
    ReadResult readInto(const QString &name, const Reader &read, qint64 limit,
                        QByteArray *content) const;

    // A second handle of the open folder, -1 when none can be had (platform).
    qintptr duplicateHandle() const;
    // Windows: opens the entry without following a link and sets it to be deleted when its last
    // handle closes (the handle is closed on return).
    bool markForRemoval(const QString &name) const;
    // A sub-folder opened here: it carries this folder's base.
    SafeFolder below(qintptr handle, const QString &name, const QString &systemPath) const;
    // The entry of that name opened as a folder, following a link there (platform).
    SafeFolder openFollowingLinks(const QString &name) const;
    // Whether the open folder's owner is one the area trusts (platform): a base belongs to the
    // area's owner (the user, or an administrator); below a base an administrator may own it
    // too.
    bool hasTrustedOwner(Area area, bool isBase) const;
    // Whether the open folder may stand inside this folder's base: inside its final path and
    // with an owner the area trusts; false with lastError set.
    bool isInsideBase(const SafeFolder &folder) const;

    qintptr handle = -1;
    QString folderPath;
    QString systemFolderPath; // as the platform names it (Windows: "\\?\C:\...")
    QString baseFinalPath;    // of the base this folder was reached from
    Area baseArea = Area::User;
    qint64 baseUser = -1; // whose the user's area is (POSIX), for the folders below the base
    mutable QString lastError;
};
