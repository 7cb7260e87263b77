#pragma once

#include <QLatin1String>
#include <QtGlobal>

#include <vector>

// Resolves the key lines of a registry file in the fast way most of them allow. Most key lines
// are plain ASCII whose only escapes are the "\\\\" separators, and share their first
// components with the key line before them, as Wine writes keys in tree order; only the
// components after those are read and looked up. Works on any buffer that holds the lines read
// so far; a line it cannot take (escapes, non-ASCII bytes) takes the general way, unescape().
class WineRegKeyResolver
{
public:
    // The node of the key line whose name starts at line (after "[") and that ends at end, or
    // -1 when the line is not plain. childNode(parent, name) gives the node of an ASCII name
    // below parent, made when missing; node 0 is the root.
    template<typename ChildNode>
    int resolve(const char *line, const char *end, ChildNode &&childNode)
    {
        size_t known = 0;
        if (!split(line, end, &known))
            return -1;
        int node = known > 0 ? previous[known - 1].node : 0;
        for (size_t i = known; i < previous.size(); ++i) {
            Part &part = previous[i];
            node = childNode(node, QLatin1String(line + part.offset, int(part.size)));
            part.node = node;
        }
        return node;
    }
    // Forgets the previous line: the next one is read whole.
    void reset();

    // Whether a byte of a key name stands for itself: printable ASCII but for the escape
    // character and the closing bracket.
    static bool isPlain(char c) { return keyBytes.plain[static_cast<unsigned char>(c)]; }

private:
    struct KeyBytes
    {
        bool plain[256];
        constexpr KeyBytes()
            : plain()
        {
            for (int c = 0x20; c < 0x7f; ++c)
                plain[c] = c != '\\' && c != ']';
        }
    };
    static const KeyBytes keyBytes;

    struct Part
    {
        qsizetype offset; // in its key line
        qsizetype size;
        int node;
    };

    // Reads a plain line's components into previous; *known says how many of them the line
    // before had, with their nodes. False when the line is not plain.
    bool split(const char *line, const char *end, size_t *known);

    std::vector<Part> previous; // the last plain key line's components
    std::vector<Part> parts;
    const char *previousLine = nullptr;
    qsizetype previousLength = 0; // up to its closing bracket
};

inline constexpr WineRegKeyResolver::KeyBytes WineRegKeyResolver::keyBytes{};
