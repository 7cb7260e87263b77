#!/usr/bin/env python3
"""The source checks of scripts/ fail on what they are there to catch: each row plants one file
in a copy-free tree of its own and expects the check's verdict."""
import os
import subprocess
import sys
import tempfile

REPOSITORY = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))

# (check, file planted, its text, the check passes)
ROWS = [
    ('check-file-access', 'install/engine.cpp', 'void f() { QFile file(path); }\n', False),
    ('check-file-access', 'photoshop/find.cpp', 'bool f() { return QFileInfo(p).exists(); }\n',
     False),
    ('check-file-access', 'install/dir.cpp', 'void f() { QDir(p).mkpath("x"); }\n', False),
    ('check-file-access', 'platform/wine/gone.cpp', 'void f() { ::unlink(path); }\n', False),
    ('check-file-access', 'platform/wine/at.cpp', 'int f() { return openat(fd, "x", 0); }\n',
     False),
    ('check-file-access', 'platform/wine/header.cpp', '#include <fcntl.h>\n', False),
    ('check-file-access', 'platform/windows/move.cpp',
     'void f() { MoveFileExW(a, b, 0); }\n', False),
    ('check-file-access', 'controller/text.cpp',
     'QString f() { return QDir::cleanPath(QDir::toNativeSeparators(p)); }\n', True),
    ('check-file-access', 'install/member.h', 'class A { bool open(int); bool remove(); };\n',
     True),
    ('check-file-access', 'install/comment.cpp', '// QFile is not used here: "QDir"\n', True),
    ('check-file-access', 'system/posix/room.cpp', 'void f() { QFile file(path); ::unlink(p); }\n',
     True),
    ('check-layers', 'install/up.cpp', '#include "controller/mainwindow.h"\n', False),
    ('check-layers', 'photoshop/circle.cpp', '#include "install/productroots.h"\n', False),
    ('check-layers', 'system/above.cpp', '#include "photoshop/photoshopinstall.h"\n', False),
    ('check-layers', 'scenes/machine.cpp', '#include "system/safefolder.h"\n', False),
    ('check-layers', 'platform/wine/other.cpp', '#include "platform/windows/winhandle.h"\n',
     False),
    ('check-layers', 'install/bare.cpp', '#include "safefolder.h"\n', False),
    ('check-layers', 'controller/down.cpp',
     '#include "install/baseinstallworker.h"\n#include "scenes/basescene.h"\n'
     '#include "pellmarkconfig.h"\n', True),
    ('check-layers', 'platform/wine/seam.cpp',
     '#include "platform/machine.h"\n#include "platform/wine/wineprefix.h"\n', True),
    ('check-layers', 'app/main.cpp', '#include "platform/machine.h"\n', True),
]


def verdict(check, tree):
    result = subprocess.run([os.path.join(REPOSITORY, 'scripts', check), tree],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode == 0, result.stdout


def main():
    failures = 0
    for check in sorted({row[0] for row in ROWS}):
        passed, output = verdict(check, os.path.join(REPOSITORY, 'src'))
        if not passed:
            print('FAIL: %s on src/:\n%s' % (check, output))
            failures += 1
    for check, name, text, passes in ROWS:
        with tempfile.TemporaryDirectory() as tree:
            path = os.path.join(tree, name)
            os.makedirs(os.path.dirname(path))
            with open(path, 'w', encoding='utf-8') as planted:
                planted.write(text)
            passed, output = verdict(check, tree)
        if passed != passes:
            print('FAIL: %s on %s (%r): %s, expected %s\n%s'
                  % (check, name, text.strip(), 'passed' if passed else 'failed',
                     'to pass' if passes else 'to fail', output))
            failures += 1
    print('%d of %d rows as expected' % (len(ROWS) + 1 - failures, len(ROWS) + 1))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
