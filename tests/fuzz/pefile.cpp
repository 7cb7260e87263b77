// The PE reader on any bytes: no crash, no undefined behaviour, and answers that Windows could
// give (a version only on success, a known binary type only on success, the same answer twice).
#include "platform/wine/pefile.h"
#include "fuzzworkspace.h"
#include "photoshop/basephotoshoputil.h"

#include <cstddef>
#include <cstdint>

using VersionInfo = BasePhotoshopUtil::VersionInfo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzWorkspace &workspace = FuzzWorkspace::instance();
    const QString path = workspace.write(QStringLiteral("Photoshop.exe"), data, size);

    int major = -1;
    int minor = -1;
    const VersionInfo result = PeFile::readVersion(path, &major, &minor);
    if (result == VersionInfo::Ok) {
        FuzzWorkspace::check(major >= 0 && major <= 0xffff && minor >= 0 && minor <= 0xffff,
                             "a version part is not a 16-bit number");
    } else {
        FuzzWorkspace::check(major == -1 && minor == -1, "a failed read wrote a version");
    }
    int againMajor = -1;
    int againMinor = -1;
    FuzzWorkspace::check(PeFile::readVersion(path, &againMajor, &againMinor) == result &&
                             againMajor == major && againMinor == minor,
                         "the version reader answers differently for the same file");

    const quint32 untouched = 0xdeadbeef;
    quint32 type = untouched;
    if (PeFile::readBinaryType(path, &type)) {
        FuzzWorkspace::check(type == 0 || type == 1 || type == BasePhotoshopUtil::Scs64BitBinary,
                             "an unknown binary type");
    } else {
        FuzzWorkspace::check(type == untouched, "a failed binary-type read wrote a type");
    }
    return 0;
}
