#pragma once

#include "system/safefolder.h"

#include "platform/wine/registry/wineregformat.h"
#include "platform/wine/registry/wineregistry.h"
#include "platform/wine/registry/wineregscan.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

#include <string>

// A few keys of a registry file, answered from one pass over it without building its tree:
// what discovery reads at start. It answers exactly as WineRegistry would for the keys it was
// asked for, and refuses the same files with the same log lines. The file is read through one
// small buffer; only the asked keys' names and values are kept.
class WineRegQuery
{
public:
    WineRegQuery();

    // What to answer for key at the next load(): whether it exists, its sub-keys and its values;
    // with children, the values of each direct sub-key as well.
    void ask(const QString &key, bool children = false);
    // Whether hasKey() and value() answer for key as the tree would, and with subKeys
    // subKeys() as well.
    bool answers(const QString &key, bool subKeys) const;

    // Reads the file once. False, with WineRegistry::load()'s log lines, when it refuses it.
    bool load(const QString &path);
    // The same for the file of that name in a folder held open.
    bool load(const SafeFolder &folder, const QString &name);
    bool isMissing() const;
    QString architecture() const;
    // The size of the buffer the file is read through; tests put its boundaries anywhere.
    void setPieceSize(qsizetype size);
    // How wide the file's bytes are compared; the widest the build targets by default.
    void setScanLevel(WineRegScan::Level level);

    bool hasKey(const QString &key) const;
    // Names of the direct sub-keys, in the order Windows enumerates them.
    QStringList subKeys(const QString &key) const;
    bool value(const QString &key, const QString &name, WineRegistry::Value *value) const;

private:
    // The asked keys, the keys above them and the sub-keys found below them.
    struct Node
    {
        int parent = -1;
        bool asked = false;
        bool children = false; // its sub-keys' values are kept
        bool exists = false;   // the root always does
        QStringList subKeys;   // spelled as first met
        QVector<int> values;   // into values, in file order
        QVector<int> paths;    // the children on the way to asked keys
        QByteArray plain;      // the folded name when it is ASCII
    };
    struct Asked
    {
        QString key;
        bool children;
    };
    struct Stored
    {
        std::u16string name;
        WineRegistry::Value value;
    };
    // Any key that nothing asked about, nor anything below it.
    static constexpr int elsewhere = 1 << 30;

    void reset();
    int find(QStringView key) const; // -1 when it is not among the nodes
    int addNode(int parent, const QString &folded);
    // The node of name below parent when it is one to keep, else elsewhere; folded holds name
    // in folded case.
    template<typename Name> int step(int parent, Name name);
    bool keepsValues(int node) const;
    // The node of a key line that does not pass by, when its values are kept; else -1.
    Q_NEVER_INLINE int keptNode(class WineRegKeyResolver *resolver, std::u16string *name,
                                const char *p, const char *end);
    // Whether a key line's path surely leads to no kept key (it names no asked key, nor
    // anything below one); false when it must be read the full way. passesByFirst() reads its
    // first plain components when it does not start as the last line that passed by.
    Q_ALWAYS_INLINE bool passesBy(const char *p, const char *end);
    Q_NEVER_INLINE bool passesByFirst(const char *p, const char *end);

    QVector<Asked> asked;
    QVector<Node> nodes;
    QHash<WineRegFormat::ChildKey, int> edges;
    QVector<Stored> values;
    QString folded;                   // reused by step()
    const char *passedLine = nullptr; // the last key line that passed by
    qsizetype passedLength = 0;       // what a line must share with it to pass by there too
    QString arch;
    // The buffer the file is read through: small enough to stay in the cache, large enough that
    // a piece's last, unfinished line costs little.
    qsizetype pieceSize = 256 * 1024;
    WineRegScan::Scanner scanner; // its masks stay for the next load
    bool missing = false;
};
