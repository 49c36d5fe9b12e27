/*
 * Compares sixteen UTF-16 units at once where SSE2 is compiled in; a plain loop takes the
 * remaining tail, or the whole text without SSE2. Both searches share a mask that holds two bits
 * for each unit, so a bit's number is halved to give an index.
 */
#include "text/textscan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// A bit for each byte of 16 characters at `at` that is `a` or `b`: two bits
// for each character.
inline unsigned matchMask(const char16_t *at, __m128i a, __m128i b)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 8));
    const __m128i lowHits = _mm_or_si128(_mm_cmpeq_epi16(low, a), _mm_cmpeq_epi16(low, b));
    const __m128i highHits = _mm_or_si128(_mm_cmpeq_epi16(high, a), _mm_cmpeq_epi16(high, b));
    // The second eight units fill the upper half: a hit on unit 9 sets bits 18 and 19.
    return unsigned(_mm_movemask_epi8(lowHits)) | (unsigned(_mm_movemask_epi8(highHits)) << 16);
}
#endif

} // namespace

qsizetype TextScan::indexOfEither(QStringView text, qsizetype from, char16_t a, char16_t b)
{
    const char16_t *const data = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = from < 0 ? 0 : from;
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi16(short(a));
    const __m128i wantB = _mm_set1_epi16(short(b));
    for (; i + 16 <= size; i += 16) {
        // The lowest set bit belongs to the first hit, 18 >> 1 = 9; __builtin_ctz is undefined for
        // zero, hence the test.
        if (const unsigned mask = matchMask(data + i, wantA, wantB))
            return i + (__builtin_ctz(mask) >> 1);
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == a || data[i] == b)
            return i;
    }
    return size;
}

void TextScan::lineEnds(QStringView text, std::vector<int> *ends)
{
    const char16_t *const data = text.utf16();
    const int size = int(text.size());
    int i = 0;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi16('\n');
    for (; i + 16 <= size; i += 16) {
        // Every line feed of the block at once; lines are short.
        unsigned mask = matchMask(data + i, lineFeed, lineFeed);
        // Both bits of a hit must go, or its index would be appended twice.
        while (mask) {
            ends->push_back(i + int(__builtin_ctz(mask) >> 1));
            mask &= mask - 1;
            mask &= mask - 1; // the character's second byte
        }
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == u'\n')
            ends->push_back(i);
    }
    // Text that ends in a line feed gets an empty last line: "a\n" gives 1 and 2.
    ends->push_back(size);
}
