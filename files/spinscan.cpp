// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/spinscan.h"

#include <bit>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Only GCC-compatible compilers on x86 build the vector kinds. Elsewhere scanAs always takes the
// portable scan, and detect lists only that one.
#define QUINTARO_X86 1
#include <immintrin.h>
#endif

namespace quintaro::spinscan {

namespace {

// One bit per byte of a 64-byte block, bit i for byte i.
struct Masks {
    std::uint64_t lf;
    std::uint64_t cr;
    std::uint64_t space;
    std::uint64_t digit;
    std::uint64_t above;  // the value of a line ending here would be above 36
};

// Each kind gives the masks of the block at p and, in values, for each byte the
// value of the line if that byte were its LF: the one or two digits before it,
// or before its CR. Garbage where no plain line ends.

// The values at the line ends picked into out, eight at a time: out's slack
// takes those past the last.
inline void pickEach(const std::uint8_t* values, std::uint64_t ends, std::size_t found, std::uint8_t* out)
{
    for (std::size_t done = 0; done < found; done += 8, out += 8) {
        for (int k = 0; k < 8; ++k) {
            // ends | 1 << 63 keeps countr_zero below 64 once ends is empty, so the surplus writes
            // of the last group of eight copy values[63] instead of indexing past the array. With
            // found 3, eight bytes are written, five of them values[63].
            out[k] = values[std::countr_zero(ends | std::uint64_t{1} << 63)];
            // Clears the lowest set bit, moving on to the next line end.
            ends &= ends - 1;
        }
    }
}

struct PortableBlocks {
    static void pick(const std::uint8_t* values, std::uint64_t ends, std::size_t found, std::uint8_t* out)
    {
        pickEach(values, ends, found, out);
    }

    // Byte-at-a-time reference for the vector kinds: the same masks and values, computed with
    // plain comparisons.
    static Masks of(const char* p, std::uint8_t* values)
    {
        Masks m{};
        for (int i = 0; i < 64; ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            const std::uint64_t bit = std::uint64_t{1} << i;
            m.lf |= c == '\n' ? bit : 0;
            m.cr |= c == '\r' ? bit : 0;
            m.space |= c == ' ' ? bit : 0;
            m.digit |= unsigned(c - '0') < 10 ? bit : 0;
            // Reads up to three bytes before p, so the three bytes before the scan's start must be
            // readable.
            const bool crlf = p[i - 1] == '\r';
            // Non-digits wrap to large unsigned values, and tens is dropped unless it is a digit.
            // For "27\r\n" at the LF, the byte before is CR, units is '7' and tens '2', giving 27.
            // For "5\n", the tens byte is the previous LF, so the value is 5.
            const unsigned units = static_cast<unsigned char>(p[i - 1 - crlf]) - unsigned{'0'};
            const unsigned tens = static_cast<unsigned char>(p[i - 2 - crlf]) - unsigned{'0'};
            const auto value = static_cast<std::uint8_t>(units + (tens < 10 ? 10 * tens : 0));
            values[i] = value;
            m.above |= value > 36 ? bit : 0;
        }
        return m;
    }
};

#if defined(QUINTARO_X86)
struct Sse2Blocks {
    static void pick(const std::uint8_t* values, std::uint64_t ends, std::size_t found, std::uint8_t* out)
    {
        pickEach(values, ends, found, out);
    }

    [[gnu::target("sse2")]] static std::uint64_t bits(__m128i found, int at)
    {
        return std::uint64_t(unsigned(_mm_movemask_epi8(found))) << at;
    }

    [[gnu::target("sse2")]] static __m128i load(const char* p)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }

    [[gnu::target("sse2")]] static __m128i choose(__m128i when, __m128i yes, __m128i no)
    {
        return _mm_or_si128(_mm_and_si128(when, yes), _mm_andnot_si128(when, no));
    }

    [[gnu::target("sse2")]] static Masks of(const char* p, std::uint8_t* values)
    {
        // Digits compared as signed bytes: c - '0' - 128 runs from -128 for '0' to -119 for '9'.
        const __m128i shift = _mm_set1_epi8(static_cast<char>('0' + 128));
        // A byte minus shift is a digit exactly when it is below -118 as a signed byte. A byte
        // below '0' wraps to the top, and one above '9' lands at -118 or higher.
        const __m128i ten = _mm_set1_epi8(-128 + 10);
        const __m128i zero = _mm_set1_epi8('0');
        Masks m{};
        for (int i = 0; i < 64; i += 16) {
            const __m128i b = load(p + i);
            const __m128i b1 = load(p + i - 1);
            const __m128i b2 = load(p + i - 2);
            const __m128i b3 = load(p + i - 3);
            m.lf |= bits(_mm_cmpeq_epi8(b, _mm_set1_epi8('\n')), i);
            m.cr |= bits(_mm_cmpeq_epi8(b, _mm_set1_epi8('\r')), i);
            m.space |= bits(_mm_cmpeq_epi8(b, _mm_set1_epi8(' ')), i);
            m.digit |= bits(_mm_cmplt_epi8(_mm_sub_epi8(b, shift), ten), i);
            const __m128i crlf = _mm_cmpeq_epi8(b1, _mm_set1_epi8('\r'));
            // choose takes yes where when is set: after a CR the digits sit one byte further back.
            const __m128i units = _mm_sub_epi8(choose(crlf, b2, b1), zero);
            const __m128i t = choose(crlf, b3, b2);
            // A non-digit tens byte is masked to zero, so a one-digit line gets no tens.
            const __m128i tens = _mm_and_si128(_mm_sub_epi8(t, zero), _mm_cmplt_epi8(_mm_sub_epi8(t, shift), ten));
            const __m128i twice = _mm_add_epi8(tens, tens);
            // Built from additions: twice is 2t and eight is 8t, so value is units + 10t, which
            // fits a byte for any two digits.
            const __m128i eight = _mm_add_epi8(_mm_add_epi8(twice, twice), _mm_add_epi8(twice, twice));
            const __m128i value = _mm_add_epi8(units, _mm_add_epi8(twice, eight));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), value);
            // Only judged where a plain line ends, so 0..99.
            m.above |= bits(_mm_cmpgt_epi8(value, _mm_set1_epi8(36)), i);
        }
        return m;
    }
};

struct Avx2Blocks {
    static void pick(const std::uint8_t* values, std::uint64_t ends, std::size_t found, std::uint8_t* out)
    {
        pickEach(values, ends, found, out);
    }

    [[gnu::target("avx2")]] static std::uint64_t join(__m256i low, __m256i high)
    {
        // The low half fills bits 0 to 31 and the high half bits 32 to 63, matching byte order in
        // the 64-byte block.
        return std::uint64_t(unsigned(_mm256_movemask_epi8(low))) | std::uint64_t(unsigned(_mm256_movemask_epi8(high)))
                                                                        << 32;
    }

    [[gnu::target("avx2")]] static __m256i load(const char* p)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }

    // The SSE2 value computation over 32 bytes. blendv takes b2 where the byte before is CR, and
    // the digit test is the same signed shift compare with its operands swapped.
    [[gnu::target("avx2")]] static __m256i valueAt(const char* p)
    {
        const __m256i shift = _mm256_set1_epi8(static_cast<char>('0' + 128));
        const __m256i zero = _mm256_set1_epi8('0');
        const __m256i b1 = load(p - 1);
        const __m256i crlf = _mm256_cmpeq_epi8(b1, _mm256_set1_epi8('\r'));
        const __m256i b2 = load(p - 2);
        const __m256i units = _mm256_sub_epi8(_mm256_blendv_epi8(b1, b2, crlf), zero);
        const __m256i t = _mm256_blendv_epi8(b2, load(p - 3), crlf);
        const __m256i digit = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 10), _mm256_sub_epi8(t, shift));
        const __m256i tens = _mm256_and_si256(_mm256_sub_epi8(t, zero), digit);
        const __m256i twice = _mm256_add_epi8(tens, tens);
        const __m256i four = _mm256_add_epi8(twice, twice);
        return _mm256_add_epi8(units, _mm256_add_epi8(twice, _mm256_add_epi8(four, four)));
    }

    // The block is handled as two 32-byte halves, joined into 64-bit masks in the order of Masks'
    // fields.
    [[gnu::target("avx2")]] static Masks of(const char* p, std::uint8_t* values)
    {
        const __m256i shift = _mm256_set1_epi8(static_cast<char>('0' + 128));
        const __m256i ten = _mm256_set1_epi8(-128 + 10);
        const __m256i lf = _mm256_set1_epi8('\n');
        const __m256i cr = _mm256_set1_epi8('\r');
        const __m256i space = _mm256_set1_epi8(' ');
        const __m256i wheel = _mm256_set1_epi8(36);
        const __m256i a = load(p);
        const __m256i b = load(p + 32);
        const __m256i va = valueAt(p);
        const __m256i vb = valueAt(p + 32);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), va);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + 32), vb);
        return {
            join(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(b, lf)),
            join(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(b, cr)),
            join(_mm256_cmpeq_epi8(a, space), _mm256_cmpeq_epi8(b, space)),
            join(_mm256_cmpgt_epi8(ten, _mm256_sub_epi8(a, shift)), _mm256_cmpgt_epi8(ten, _mm256_sub_epi8(b, shift))),
            join(_mm256_cmpgt_epi8(va, wheel), _mm256_cmpgt_epi8(vb, wheel))};
    }
};

#define QUINTARO_AVX512 "avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt"
struct Avx512Blocks {
    [[gnu::target(QUINTARO_AVX512)]] static void pick(const std::uint8_t* values, std::uint64_t ends, std::size_t,
                                                      std::uint8_t* out)
    {
        const __m512i all = _mm512_loadu_si512(values);
        // Compress packs the values at the set bits of ends to the front, in order, and zeroes the
        // rest. All 64 bytes are stored at out, so found is not needed.
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(ends, all));
    }

    [[gnu::target(QUINTARO_AVX512)]] static Masks of(const char* p, std::uint8_t* values)
    {
        const __m512i b = _mm512_loadu_si512(p);
        const __m512i b1 = _mm512_loadu_si512(p - 1);
        const __m512i b2 = _mm512_loadu_si512(p - 2);
        const __m512i b3 = _mm512_loadu_si512(p - 3);
        const __m512i zero = _mm512_set1_epi8('0');
        const __m512i ten = _mm512_set1_epi8(10);
        const __mmask64 crlf = _mm512_cmpeq_epi8_mask(b1, _mm512_set1_epi8('\r'));
        const __m512i units = _mm512_sub_epi8(_mm512_mask_blend_epi8(crlf, b1, b2), zero);
        const __m512i t = _mm512_sub_epi8(_mm512_mask_blend_epi8(crlf, b2, b3), zero);
        // With unsigned byte compares no shift is needed: t - '0' wraps to 10 or more for any
        // non-digit.
        const __m512i tens = _mm512_maskz_mov_epi8(_mm512_cmplt_epu8_mask(t, ten), t);
        const __m512i twice = _mm512_add_epi8(tens, tens);
        const __m512i four = _mm512_add_epi8(twice, twice);
        const __m512i value = _mm512_add_epi8(units, _mm512_add_epi8(twice, _mm512_add_epi8(four, four)));
        _mm512_storeu_si512(values, value);
        return {_mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8('\n')), _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8('\r')),
                _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8(' ')), _mm512_cmplt_epu8_mask(_mm512_sub_epi8(b, zero), ten),
                _mm512_cmpgt_epu8_mask(value, _mm512_set1_epi8(36))};
    }
};
#endif

// The wheel numbers themselves, for the bulk reader.
struct NumberSink {
    // Lines above 36 count as bad in the scan, so it stops before them, and every end found is a
    // wheel number.
    static constexpr bool kWheelOnly = true;
    std::uint8_t* out;

    template <class Blocks>
    std::uint64_t put(const std::uint8_t* values, std::uint64_t ends, std::size_t found, std::size_t, std::uint64_t,
                      std::size_t count)
    {
        Blocks::pick(values, ends, found, out + count);
        // Every end found is taken, so count grows by found.
        return ends;
    }
};

// Where each line lies, for the line reader, which hands out their texts.
struct LineSink {
    // Values above 36 pass here; only the shape of a line is checked.
    static constexpr bool kWheelOnly = false;
    PlainLine* out;
    std::size_t longest;
    // Offset in base where the next line begins, carried across blocks; it starts at the scan's
    // start.
    std::size_t lineStart;

    // The lines ending at ends, up to the first one longer than longest.
    template <class Blocks>
    std::uint64_t put(const std::uint8_t* values, std::uint64_t ends, std::size_t, std::size_t block,
                      std::uint64_t afterCr, std::size_t count)
    {
        std::uint64_t taken = 0;
        for (std::uint64_t rest = ends; rest != 0; rest &= rest - 1) {
            const int at = std::countr_zero(rest);
            const std::size_t lf = block + static_cast<std::size_t>(at);
            // The CR is not part of the text. A line "12\r\n" starting at 100 has its LF at 103
            // and its afterCr bit set, so its length is 103 - 1 - 100 = 2.
            const std::size_t length = lf - ((afterCr >> at) & 1) - lineStart;
            // A line that is too long stops the taking here. taken then differs from ends, and
            // scanWith ends the scan after the last line taken.
            if (length > longest) break;
            // Offsets are stored in 32 bits and the length in 16.
            out[count++] = {static_cast<std::uint32_t>(lineStart), static_cast<std::uint32_t>(lf + 1),
                            static_cast<std::uint16_t>(length), static_cast<std::int8_t>(values[at])};
            lineStart = lf + 1;
            // rest & (0 - rest) is rest's lowest set bit, the LF just stored.
            taken |= rest & (0 - rest);
        }
        return taken;
    }
};

// Whether a block holds only plain lines is decided on its masks, without
// looking at a line; the values are picked at the line ends. No branch depends
// on the shape of a line.
template <class Blocks, class Sink>
inline Run scanWith(const char* base, std::size_t start, std::size_t size, Sink sink, std::size_t capacity)
{
    std::size_t count = 0;
    std::size_t end = start;
    // Filled by Blocks::of for each block, and read only at the line ends picked.
    alignas(64) std::uint8_t values[64];
    // The bytes before start count as a line end: no digit, no CR.
    std::uint64_t digitBefore = 0;
    std::uint64_t crBefore = 0;
    // Each block reads 64 bytes at base + block, even when fewer are left before size, so the
    // buffer must be readable that far. Bytes past size are made bad below.
    for (std::size_t block = start; block < size && count < capacity; block += 64) {
        const Masks m = Blocks::of(base + block, values);
        const std::size_t left = size - block;
        // With 5 bytes left, inside is 0b11111, and the bytes past size count as bad.
        const std::uint64_t inside = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
        // Bit i: byte i - 1 (or i - 2) is one, reaching into the block before.
        const std::uint64_t afterDigit = m.digit << 1 | digitBefore >> 63;
        const std::uint64_t afterTwoDigits = m.digit << 2 | digitBefore >> 62;
        const std::uint64_t afterCr = m.cr << 1 | crBefore >> 63;
        // Where a line's text ends: a CR, or an LF that does not follow one.
        const std::uint64_t textEnd = m.cr | (m.lf & ~afterCr);
        // Plain lines are one or two digits, with spaces allowed only before them, then an
        // optional CR and an LF. An empty line is bad through its missing digit.
        const std::uint64_t bad = ~(m.lf | m.cr | m.space | m.digit)         // any other byte
                                  | (afterCr & ~m.lf)                        // a CR alone
                                  | (textEnd & ~afterDigit)                  // no digit just before the end
                                  | (m.space & afterDigit)                   // a space after the number
                                  | (m.digit & afterDigit & afterTwoDigits)  // three digits
                                  | (Sink::kWheelOnly ? m.lf & m.above : 0) | ~inside;
        // bad & (0 - bad) isolates the first bad bit, and subtracting 1 sets every bit below it. A
        // first bad byte at 10 keeps the LFs at 0 to 9; with no bad byte, 0 - 1 keeps them all.
        std::uint64_t ends = m.lf & ((bad & (0 - bad)) - 1);  // the line ends before the first bad byte
        auto found = static_cast<std::size_t>(std::popcount(ends));
        // Drops the highest line ends until they fit in the capacity left.
        for (; found > capacity - count; --found) ends &= ~(std::uint64_t{1} << (63 - std::countl_zero(ends)));
        const std::uint64_t taken = sink.template put<Blocks>(values, ends, found, block, afterCr, count);
        // One past the highest LF taken, where the plain lines read so far end.
        if (taken != 0) end = block + 64 - static_cast<std::size_t>(std::countl_zero(taken));
        count += static_cast<std::size_t>(std::popcount(taken));
        // The scan stops at the first bad byte, or at a line the sink refused. Otherwise this
        // block's digits and CRs carry into the next block.
        if (bad != 0 || taken != ends) break;
        digitBefore = m.digit;
        crBefore = m.cr;
    }
    return {count, end};
}

#if defined(QUINTARO_X86)
// Each entry compiles scanWith for its own target, and flatten inlines the Blocks calls into it so
// that they share that target.
template <class Sink>
[[gnu::target("sse2,popcnt"), gnu::flatten]] Run scanSse2(const char* base, std::size_t start, std::size_t size,
                                                          Sink sink, std::size_t capacity)
{
    return scanWith<Sse2Blocks>(base, start, size, sink, capacity);
}

template <class Sink>
[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::flatten]] Run scanAvx2(const char* base, std::size_t start,
                                                                   std::size_t size, Sink sink, std::size_t capacity)
{
    return scanWith<Avx2Blocks>(base, start, size, sink, capacity);
}

template <class Sink>
[[gnu::target(QUINTARO_AVX512), gnu::flatten]] Run scanAvx512(const char* base, std::size_t start, std::size_t size,
                                                              Sink sink, std::size_t capacity)
{
    return scanWith<Avx512Blocks>(base, start, size, sink, capacity);
}
#endif

template <class Sink>
Run scanAs(Kind kind, const char* base, std::size_t start, std::size_t size, Sink sink, std::size_t capacity)
{
    // A kind with no case here, or any kind off x86, runs the portable scan.
    switch (kind) {
#if defined(QUINTARO_X86)
    case Kind::Avx512: return scanAvx512(base, start, size, sink, capacity);
    case Kind::Avx2: return scanAvx2(base, start, size, sink, capacity);
    case Kind::Sse2: return scanSse2(base, start, size, sink, capacity);
#endif
    default: return scanWith<PortableBlocks>(base, start, size, sink, capacity);
    }
}

std::vector<Kind> detect()
{
    // Portable is always first, so the list is never empty and fastest always has a kind to
    // return.
    std::vector<Kind> kinds{Kind::Portable};
#if defined(QUINTARO_X86)
    __builtin_cpu_init();
    // Each vector scan is compiled with popcnt, so without it only the portable kind is offered.
    if (!__builtin_cpu_supports("popcnt")) return kinds;
    if (__builtin_cpu_supports("sse2")) kinds.push_back(Kind::Sse2);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
        kinds.push_back(Kind::Avx2);
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2"))
        kinds.push_back(Kind::Avx512);
#endif
    return kinds;
}

}  // namespace

const std::vector<Kind>& available()
{
    // Detected once, on the first call; a local static's initialisation is thread-safe.
    static const std::vector<Kind> kinds = detect();
    return kinds;
}

// The last kind detect added.
Kind fastest() { return available().back(); }

Run scan(Kind kind, const char* base, std::size_t start, std::size_t size, std::uint8_t* out, std::size_t capacity)
{
    // NumberSink writes the wheel numbers at out + count, so out needs room past capacity for the
    // surplus each pick writes.
    return scanAs(kind, base, start, size, NumberSink{out}, capacity);
}

Run scanLines(Kind kind, const char* base, std::size_t start, std::size_t size, PlainLine* out, std::size_t capacity,
              std::size_t longest)
{
    // The first line begins at start.
    return scanAs(kind, base, start, size, LineSink{out, longest, start}, capacity);
}

}  // namespace quintaro::spinscan
