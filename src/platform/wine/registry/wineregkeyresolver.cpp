/*
 * Splits a key line into its components, separated by a doubled backslash, reusing what the
 * previous key line shares with it. previous holds the components of the last line split, as
 * offsets into that line, and previousLine points into it, so the buffer holding the lines must
 * stay valid between calls, or reset() must come first.
 */
#include "platform/wine/registry/wineregkeyresolver.h"

#include <algorithm>
#include <cstring>

void WineRegKeyResolver::reset()
{
    previous.clear();
    parts.clear();
    previousLine = nullptr;
    previousLength = 0;
}

bool WineRegKeyResolver::split(const char *line, const char *end, size_t *known)
{
    // What this line shares with the previous one was checked there: its whole components
    // stand, reading starts after them.
    const qsizetype limit = std::min(previousLength, qsizetype(end - line));
    // Compares eight bytes at a time through memcpy, which needs no alignment, then byte by byte.
    qsizetype common = 0;
    for (quint64 a = 0, b = 0; common + 8 <= limit; common += 8) {
        std::memcpy(&a, line + common, 8);
        std::memcpy(&b, previousLine + common, 8);
        if (a != b)
            break;
    }
    while (common < limit && line[common] == previousLine[common])
        ++common;
    size_t kept = 0;
    // A component is kept only when the byte after it is common too, so it is whole in both lines:
    // after "[A\\\\B]", the line "[A\\\\B\\\\C]" shares "A\\\\B" but not the "]", so only A is
    // kept and B is read again.
    while (kept < previous.size() && previous[kept].offset + previous[kept].size < common)
        ++kept;

    parts.clear();
    const char *p = line + (kept > 0 ? previous[kept - 1].offset + previous[kept - 1].size : 0);
    const char *start = p;
    for (;; ++p) {
        while (p < end && isPlain(*p))
            ++p;
        if (p == end)
            return false;
        if (*p != ']' && *p != '\\')
            return false;
        if (p > start)
            parts.push_back({start - line, p - start, -1});
        if (*p == ']')
            break;
        if (end - p < 2 || p[1] != '\\')
            return false;
        start = ++p + 1;
    }

    // Components read again that equal the previous line's next ones still count as known; in that
    // example B matches, known becomes 2, and only C is new.
    size_t same = kept;
    for (const Part &part : parts) {
        if (same == previous.size() || previous[same].size != part.size ||
            std::memcmp(previousLine + previous[same].offset, line + part.offset,
                        size_t(part.size)) != 0)
            break;
        previous[same].offset = part.offset; // the same name, maybe elsewhere in the line
        ++same;
    }
    previous.resize(same);
    for (size_t i = same - kept; i < parts.size(); ++i)
        previous.push_back(parts[i]);
    previousLine = line;
    previousLength = p + 1 - line;
    *known = same;
    return true;
}
