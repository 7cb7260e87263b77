#pragma once

#include <QString>
#include <QtGlobal>

#include <windows.h>

// A handle of a file or folder, closed with the object, and what the installer does through it.
// An entry is judged on its handle, what it is and where the system says it is, never on the
// path that led to it: a standard user may swap what stands at a path between a check and a use.
class WinHandle
{
public:
    // What openVerified() accepts.
    enum class Expect {
        Folder,         // a folder, no link, at the path it was opened by
        File,           // a file on a disk, no link, at the path it was opened by
        FileOrLink,     // a file at that path, or a link itself; never a folder
        FollowedFolder, // a folder, links in the path followed: wherever it is
    };
    // What openVerified() found. Unopened and Unreadable leave the system's error as the last
    // error.
    enum class Verdict { Ok, Unopened, Unreadable, WrongKind, Elsewhere };

    WinHandle() = default;
    explicit WinHandle(HANDLE handle)
        : handle(handle)
    {}
    ~WinHandle();
    WinHandle(WinHandle &&other) noexcept;
    WinHandle &operator=(WinHandle &&other) noexcept;
    WinHandle(const WinHandle &) = delete;
    WinHandle &operator=(const WinHandle &) = delete;

    // Opens the entry at path itself: a reparse point there is opened, not followed. Folders
    // open too.
    static WinHandle open(const QString &path, DWORD access, DWORD share, DWORD disposition,
                          DWORD flags = 0, SECURITY_ATTRIBUTES *security = nullptr);
    // Opens an existing entry with that access and sharing and keeps it only when it is what
    // expect asks for; verdict says why not. The attributes and the final path are read once,
    // for info() and finalPath().
    static WinHandle openVerified(const QString &path, Expect expect, DWORD access, DWORD share,
                                  Verdict *verdict);

    bool isValid() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE value() const { return handle; }
    HANDLE release();
    // Closes it now; false when the system reports an error, as a write that did not reach the
    // disk.
    bool close();

    // What openVerified() read; when it refused an entry found Elsewhere, finalPath() is where
    // it was.
    const BY_HANDLE_FILE_INFORMATION &info() const { return attributes; }
    QString finalPath() const { return systemPath; }

    // The path that the handle's object has now, "\\?\C:\..." (or "\\?\UNC\..."); empty when
    // the system cannot tell.
    static QString pathOf(HANDLE handle);
    // Such a path as Qt and the Linux layer write paths: "C:/x", "//server/share"; empty for a
    // volume without a drive letter, which there is nothing to compare with.
    static QString portablePath(const QString &systemPath);
    static bool samePath(const QString &a, const QString &b);

    bool writeAll(const char *data, qint64 size) const;
    // Reads up to size bytes, fewer only at the end of the file; -1 on an error.
    qint64 readFully(char *data, qint64 size) const;
    // Makes a read-only file writable, so that it can be deleted or replaced; false when its
    // attribute is shared with another name of the file.
    bool clearReadOnly() const;
    // Deletes the entry at once where the system can, else once every handle is closed.
    bool deleteThrough() const;

private:
    HANDLE handle = INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION attributes = {};
    QString systemPath;
};
