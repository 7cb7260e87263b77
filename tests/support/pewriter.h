#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Writes small, valid Windows executables (PE32 or PE32+) with a version resource, or with the
// faults a test needs. Windows and Wine load them and read their versions like any program's.
class PeWriter
{
public:
    struct Options
    {
        bool is64Bit = false;
        int major = 16; // file version major.minor.0.0
        int minor = 0;
        bool versionResource = true;  // false: a string table is the only resource
        bool wrongSignature = false;  // VS_FIXEDFILEINFO without 0xFEEF04BD
        bool zeroFixedLength = false; // VS_VERSIONINFO without its fixed file information
        bool console = false;         // console subsystem instead of GUI
        bool dll = false;
        quint16 machine = 0; // 0: i386, or AMD64 when is64Bit
        int truncateAt = -1; // bytes kept; -1 keeps the whole file
    };

    static QByteArray build(const Options &options);
    static bool write(const QString &path, const Options &options);
};
