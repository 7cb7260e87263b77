#include "wineshapedregistry.h"

#include <QChar>

#include <map>

namespace {

struct Random
{
    quint64 state = 0x2545f4914f6cdd1dULL;
    quint32 next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return quint32(state >> 16);
    }
};

QByteArray hex(quint32 value, int digits)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(digits, '0').right(digits);
}

QByteArray guid(Random &random)
{
    return '{' + hex(random.next(), 8) + '-' + hex(random.next(), 4) + '-' + hex(random.next(), 4) +
           '-' + hex(random.next(), 4) + '-' + hex(random.next(), 8) + hex(random.next(), 4) + '}';
}

// Wine's order: a depth-first walk, siblings by name without regard to case.
struct WineOrder
{
    bool operator()(const QByteArray &a, const QByteArray &b) const
    {
        const int common = int(qMin(a.size(), b.size()));
        for (int i = 0; i < common; ++i) {
            const int left = a[i] == '\\' ? -1 : QChar::toLower(uchar(a[i]));
            const int right = b[i] == '\\' ? -1 : QChar::toLower(uchar(b[i]));
            if (left != right)
                return left < right;
        }
        return a.size() < b.size();
    }
};

class Writer
{
public:
    std::map<QByteArray, QByteArray, WineOrder> keys; // path with single "\" -> value lines
    qint64 bytes = 0;
    quint64 tick = 0x1dd8d228b9dca6eULL;

    // A key's values; path components are separated by single backslashes here.
    void key(const QByteArray &path, const QByteArray &values = QByteArray())
    {
        QByteArray &lines = keys[path];
        lines += values;
        bytes += path.size() + values.size() + 40;
    }

    static QByteArray text(const QByteArray &name, const QByteArray &value)
    {
        return (name.isEmpty() ? QByteArray("@") : '"' + name + '"') + "=\"" + escaped(value) +
               "\"\n";
    }
    static QByteArray dword(const QByteArray &name, quint32 value)
    {
        return '"' + name + "\"=dword:" + hex(value, 8).toLower() + '\n';
    }
    static QByteArray typed(const QByteArray &name, const QByteArray &tag, const QByteArray &value)
    {
        return '"' + name + "\"=" + tag + ":\"" + escaped(value) + "\"\n";
    }
    // Bytes as Wine writes them: two hex digits each, lines wrapped before 80 columns.
    static QByteArray blob(const QByteArray &name, const QByteArray &tag, Random &random, int size)
    {
        QByteArray out = '"' + name + "\"=" + tag + ':';
        int column = out.size();
        for (int i = 0; i < size; ++i) {
            out += hex(random.next() & 0xff, 2).toLower();
            column += 2;
            if (i + 1 < size) {
                out += ',';
                ++column;
                if (column > 76) {
                    out += "\\\n  ";
                    column = 2;
                }
            }
        }
        return out + '\n';
    }
    static QByteArray escaped(const QByteArray &value)
    {
        QByteArray out;
        for (char c : value) {
            if (c == '\\' || c == '"')
                out += '\\';
            out += c;
        }
        return out;
    }

    QByteArray file()
    {
        QByteArray out = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n"
                         "#arch=win64\n";
        out.reserve(bytes + bytes / 8);
        for (const auto &entry : keys) {
            QByteArray path = entry.first;
            path.replace('\\', "\\\\");
            tick += 0x2a3b;
            out += "\n[" + path + "] 1797400740\n#time=" + QByteArray::number(tick, 16) + '\n' +
                   entry.second;
        }
        return out;
    }
};

} // namespace

QByteArray WineShapedRegistry::generate(qint64 bytes)
{
    Random random;
    Writer w;
    for (int round = 0; w.bytes < bytes; ++round) {
        const QByteArray number = QByteArray::number(round);
        const QByteArray classes =
            round % 3 == 0 ? "Software\\Classes\\Wow6432Node\\" : "Software\\Classes\\";

        // A COM class: its name, its server and threading model, sometimes a filter blob.
        const QByteArray clsid = classes + "CLSID\\" + guid(random);
        w.key(clsid, Writer::text({}, "Component " + number + " Class"));
        w.key(clsid + "\\InprocServer32",
              Writer::text({}, "C:\\windows\\system32\\component" + number + ".dll") +
                  Writer::text("ThreadingModel", round % 2 ? "Both" : "Apartment"));
        if (round % 8 == 0)
            w.key(clsid + "\\ProgID", Writer::text({}, "Component.Class" + number + ".1"));
        if (round % 12 == 0)
            w.key(clsid + "\\Instance\\" + guid(random),
                  Writer::text("CLSID", guid(random)) +
                      Writer::blob("FilterData", "hex", random, 120 + int(random.next() % 200)) +
                      Writer::text("FriendlyName", "Filter " + number));

        // Two interfaces with their proxy class and method count.
        for (int i = 0; i < 2; ++i) {
            const QByteArray interface = classes + "Interface\\" + guid(random);
            w.key(interface, Writer::text({}, "IComponent" + number + char('A' + i)));
            w.key(interface + "\\NumMethods",
                  Writer::text({}, QByteArray::number(3 + random.next() % 40)));
            w.key(interface + "\\ProxyStubClsid32", Writer::text({}, guid(random)));
        }

        // An application's settings: several values of a key, as installers write them.
        w.key((round % 2 ? "Software\\Wow6432Node\\Vendor" : "Software\\Vendor") +
                  QByteArray::number(round % 50) + "\\Product" + number,
              Writer::text("DisplayName", "Product " + number) +
                  Writer::text("InstallPath", "C:\\Program Files\\Vendor\\Product " + number) +
                  Writer::text("Version", "1." + QByteArray::number(round % 7) + ".0") +
                  Writer::dword("Flags", random.next() & 0xffff) +
                  Writer::blob("State", "hex", random, 8 + int(random.next() % 24)));

        if (round % 10 == 0) {
            w.key("Software\\Classes\\MIME\\Database\\Content Type\\application/x-type" + number,
                  Writer::text("CLSID", guid(random)) + Writer::text("Extension", ".t" + number));
            const QByteArray typelib = "Software\\Classes\\Typelib\\" + guid(random) + "\\1.0";
            w.key(typelib, Writer::text({}, "Library " + number));
            w.key(typelib + "\\0\\win32",
                  Writer::text({}, "C:\\windows\\system32\\library" + number + ".tlb"));
            w.key(typelib + "\\FLAGS", Writer::text({}, "0"));
            w.key(typelib + "\\HELPDIR", Writer::text({}, {}));
        }
        if (round % 20 == 0) {
            w.key("Software\\Microsoft\\Windows NT\\CurrentVersion\\Setting" + number,
                  Writer::dword("Enabled", round & 1) +
                      Writer::typed("Path", "str(2)", "%SystemRoot%\\system32\\setting" + number) +
                      Writer::blob("Order", "hex(7)", random, 24 + int(random.next() % 60)) +
                      "\"Caf\\xe9 \\x4e2d\\x6587\"=\"\\x263a " + number + "\"\n" +
                      Writer::blob("Data", "hex", random, 4 + int(random.next() % 40)));
        }
        if (round % 25 == 0) {
            const QByteArray service = "System\\CurrentControlSet\\Services\\Service" + number;
            w.key(service, Writer::text("DisplayName", "Service " + number) +
                               Writer::dword("ErrorControl", 1) +
                               Writer::typed("ImagePath", "str(2)",
                                             "C:\\windows\\system32\\service" + number + ".exe") +
                               Writer::dword("Start", 3) + Writer::dword("Type", 16));
            w.key(service + "\\Parameters",
                  QByteArray("\"Dependencies\"=str(7):\"RpcSs\\0Tcpip\\0\"\n"));
        }
    }
    return w.file();
}
