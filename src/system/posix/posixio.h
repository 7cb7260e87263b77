#pragma once

#include <QString>
#include <QtGlobal>

#include <initializer_list>

#include <sys/stat.h>

// Reading and writing through a descriptor, for the Linux platform layer: the loops that short
// transfers and interrupted calls need, written once.
namespace PosixIo {

// The system's text for an errno value.
QString errorText(int code);
// Reads up to size bytes from a descriptor, fewer only at the end of the file; -1 on an error.
qint64 readFully(int fd, char *data, qint64 size);
// Writes all size bytes; a short write (a nearly full disk) goes on from where it stopped. On
// failure error, when given, holds the errno value, or 0 when the system wrote nothing and gave
// no reason.
bool writeAll(int fd, const char *data, qint64 size, int *error = nullptr);

// Why an opened file is not one the run may use (its log, its lock, a program it starts): not a
// regular file, a second name, or an owner other than those given; empty when it may.
QString fileRefusal(const struct stat &info, std::initializer_list<uid_t> owners);

} // namespace PosixIo
