/*
 * Turns a piece of the file into bitmasks, one 64-bit word per 64-byte block, marking its
 * newlines, double quotes and closing brackets, and checks whether a span is a blob in Wine's
 * "xx,xx" hex form. Each job has a byte loop and, where the build targets them, SSE2 and AVX2
 * versions that must give the same bits and answers. find() and isWineHex() choose one by Level; a
 * level the build lacks falls to the byte loop. best() and levels() report which levels the build
 * has.
 */
#include "platform/wine/registry/wineregscan.h"

#include <algorithm>
#include <cstring>

// The widths are chosen when the code is built, from what the build targets: SSE2 is there on
// every x86-64 build and the 32-bit product's; AVX2 only where the build asks for it.
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace WineRegScan {

namespace {

// The bytes of one 64-byte block that are each of the three the walk looks for.
struct Bits
{
    // Bit i is set when byte i of the block is that character, in every version.
    quint64 feed = 0;
    quint64 quote = 0;
    quint64 bracket = 0;
};

Bits plainBits(const char *block)
{
    Bits bits;
    for (int i = 0; i < 64; ++i) {
        const quint64 bit = quint64(1) << i;
        switch (block[i]) {
        case '\n':
            bits.feed |= bit;
            break;
        case '"':
            bits.quote |= bit;
            break;
        case ']':
            bits.bracket |= bit;
            break;
        default:
            break;
        }
    }
    return bits;
}

#ifdef __SSE2__
inline quint64 sse2Mask(__m128i a, __m128i b, __m128i c, __m128i d, __m128i wanted)
{
    const auto bits = [wanted](__m128i v) {
        return quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted))));
    };
    // Each movemask gives 16 bits, one per byte; the shifts put the k-th 16-byte group at bits 16k
    // to 16k+15.
    return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
}

Bits sse2Bits(const char *block)
{
    // Unaligned loads of all 64 bytes: the caller must pass 64 readable bytes, hence the padded
    // copy for a short last block.
    const auto *at = reinterpret_cast<const __m128i *>(block);
    const __m128i a = _mm_loadu_si128(at);
    const __m128i b = _mm_loadu_si128(at + 1);
    const __m128i c = _mm_loadu_si128(at + 2);
    const __m128i d = _mm_loadu_si128(at + 3);
    Bits bits;
    bits.feed = sse2Mask(a, b, c, d, _mm_set1_epi8('\n'));
    bits.quote = sse2Mask(a, b, c, d, _mm_set1_epi8('"'));
    bits.bracket = sse2Mask(a, b, c, d, _mm_set1_epi8(']'));
    return bits;
}
#endif

#ifdef __AVX2__
inline quint64 avx2Mask(__m256i low, __m256i high, __m256i wanted)
{
    const auto lowBits = quint64(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted))));
    const auto highBits = quint64(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted))));
    // The second 32 bytes go to bits 32 to 63.
    return lowBits | highBits << 32;
}

Bits avx2Bits(const char *block)
{
    const auto *at = reinterpret_cast<const __m256i *>(block);
    const __m256i low = _mm256_loadu_si256(at);
    const __m256i high = _mm256_loadu_si256(at + 1);
    Bits bits;
    bits.feed = avx2Mask(low, high, _mm256_set1_epi8('\n'));
    bits.quote = avx2Mask(low, high, _mm256_set1_epi8('"'));
    bits.bracket = avx2Mask(low, high, _mm256_set1_epi8(']'));
    return bits;
}
#endif

// Every block of the piece through bitsOf; the last one, cut short, from a copy padded with
// bytes that are none of the three.
template<typename BitsOf>
inline void findWith(BitsOf bitsOf, const char *data, qsizetype size, Masks *masks)
{
    // Rounded up: 130 bytes make 3 blocks, 2 of them whole and the third from a copy of 2 bytes.
    const size_t blocks = size_t((size + 63) / 64);
    masks->feeds.resize(blocks + 1);
    masks->quotes.resize(blocks + 1);
    masks->brackets.resize(blocks + 1);
    // One word past the last block is zero, so reading one word ahead of the last block finds none
    // of the three.
    masks->feeds[blocks] = masks->quotes[blocks] = masks->brackets[blocks] = 0;
    quint64 *feeds = masks->feeds.data();
    quint64 *quotes = masks->quotes.data();
    quint64 *brackets = masks->brackets.data();
    const size_t whole = size_t(size / 64);
    const auto store = [&](size_t i, const Bits &bits) {
        feeds[i] = bits.feed;
        quotes[i] = bits.quote;
        brackets[i] = bits.bracket;
    };
    for (size_t i = 0; i < whole; ++i)
        store(i, bitsOf(data + i * 64));
    if (whole < blocks) {
        // Zero bytes are none of the three, so the padding sets no bits.
        char tail[64] = {};
        std::memcpy(tail, data + whole * 64, size_t(size) - whole * 64);
        store(whole, bitsOf(tail));
    }
}

// Wine writes a blob as "xx,xx,...": a comma at every third byte, hex digits between. The bits of
// the commas in 32 bytes, for each of the three places the pattern can start at.
constexpr quint32 commaPattern(int phase)
{
    // Phase 0 sets bits 2, 5, 8…; phase 1 bits 1, 4, 7…; phase 2 bits 0, 3, 6…, matching a chunk
    // that starts 0, 1 or 2 bytes into a group.
    quint32 bits = 0;
    for (int i = 0; i < 32; ++i) {
        if ((i + phase) % 3 == 2)
            bits |= quint32(1) << i;
    }
    return bits;
}
constexpr quint32 commaPatterns[3] = {commaPattern(0), commaPattern(1), commaPattern(2)};

bool isDigit(char c)
{
    // Setting bit 0x20 maps 'A' to 'F' onto 'a' to 'f' and leaves digits as they are.
    const char lower = char(c | 0x20);
    return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
}

bool plainWineHex(const char *p, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        // Every third byte must be a comma and the others hex digits; the size need not be a
        // multiple of 3, so "0a,f" passes.
        if (i % 3 == 2 ? p[i] != ',' : !isDigit(p[i]))
            return false;
    }
    return true;
}

// The chunks of 16 (SSE2) or 32 (AVX2) bytes against the pattern; the bytes up to bufferEnd may be
// read, the rest of a short chunk comes from a copy.
#ifdef __SSE2__
bool sse2WineHex(const char *p, qsizetype size, const char *bufferEnd)
{
    int phase = 0;
    // 16 is 1 more than a multiple of 3, so each next chunk starts one place further into the
    // pattern.
    for (qsizetype at = 0; at < size; at += 16, phase = (phase + 16) % 3) {
        const qsizetype length = std::min<qsizetype>(size - at, 16);
        char chunk[16] = {};
        const char *bytes = p + at;
        // Fewer than 16 readable bytes: a zero-padded copy keeps the load within bufferEnd; bytes
        // past length are masked off by valid.
        if (bufferEnd - bytes < 16) {
            std::memcpy(chunk, bytes, size_t(length));
            bytes = chunk;
        }
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
        // The compares are signed, so bytes from 0x80 up are negative and never count as digits.
        const __m128i digit =
            _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                       _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1))),
                         _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                       _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1))));
        // length is at most 16 here, so the shift stays within 32 bits.
        const quint32 valid = (quint32(1) << length) - 1;
        const quint32 commas = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(','))));
        const quint32 wanted = commaPatterns[phase] & valid;
        // Both must hold: commas exactly at the pattern's places and digits at every other place
        // within length.
        if ((commas & valid) != wanted ||
            (quint32(_mm_movemask_epi8(digit)) & valid) != (valid & ~wanted))
            return false;
    }
    return true;
}
#endif

#ifdef __AVX2__
bool avx2WineHex(const char *p, qsizetype size, const char *bufferEnd)
{
    int phase = 0;
    // 32 is 2 more than a multiple of 3, so the phase moves on by 2 per chunk.
    for (qsizetype at = 0; at < size; at += 32, phase = (phase + 32) % 3) {
        const qsizetype length = std::min<qsizetype>(size - at, 32);
        char chunk[32] = {};
        const char *bytes = p + at;
        if (bufferEnd - bytes < 32) {
            std::memcpy(chunk, bytes, size_t(length));
            bytes = chunk;
        }
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
        const __m256i lower = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
        // No "less than" compare exists for 32-byte vectors, so cmpgt takes its operands swapped.
        const __m256i digit =
            _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('0' - 1)),
                                             _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), v)),
                            _mm256_and_si256(_mm256_cmpgt_epi8(lower, _mm256_set1_epi8('a' - 1)),
                                             _mm256_cmpgt_epi8(_mm256_set1_epi8('f' + 1), lower)));
        // Shifting 1 by 32 is undefined for a 32-bit value, so a full chunk takes all bits
        // directly.
        const quint32 valid = length == 32 ? ~quint32(0) : (quint32(1) << length) - 1;
        const quint32 commas =
            quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(','))));
        const quint32 wanted = commaPatterns[phase] & valid;
        if ((commas & valid) != wanted ||
            (quint32(_mm256_movemask_epi8(digit)) & valid) != (valid & ~wanted))
            return false;
    }
    return true;
}
#endif

} // namespace

// Fixed when the code is built: the widest level the build targets.
Level best()
{
#if defined(__AVX2__)
    return Level::Avx2;
#elif defined(__SSE2__)
    return Level::Sse2;
#else
    return Level::Plain;
#endif
}

QList<Level> levels()
{
    // Plain is always there; the wider levels follow in order of width.
    QList<Level> all{Level::Plain};
#ifdef __SSE2__
    all.append(Level::Sse2);
#endif
#ifdef __AVX2__
    all.append(Level::Avx2);
#endif
    return all;
}

const char *name(Level level)
{
    switch (level) {
    case Level::Plain:
        return "plain";
    case Level::Sse2:
        return "SSE2";
    case Level::Avx2:
        return "AVX2";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

void find(Level level, const char *data, qsizetype size, Masks *masks)
{
    switch (level) {
#ifdef __AVX2__
    case Level::Avx2:
        findWith(avx2Bits, data, size, masks);
        return;
#endif
#ifdef __SSE2__
    case Level::Sse2:
        findWith(sse2Bits, data, size, masks);
        return;
#endif
    // Also taken for a level this build lacks, so any Level gives an answer.
    default:
        findWith(plainBits, data, size, masks);
        return;
    }
}

bool isWineHex(Level level, const char *p, const char *end, [[maybe_unused]] const char *bufferEnd)
{
    switch (level) {
#ifdef __AVX2__
    case Level::Avx2:
        return avx2WineHex(p, end - p, bufferEnd);
#endif
#ifdef __SSE2__
    case Level::Sse2:
        return sse2WineHex(p, end - p, bufferEnd);
#endif
    default:
        // The byte loop reads only up to end, so bufferEnd goes unused here.
        return plainWineHex(p, end - p);
    }
}

} // namespace WineRegScan
