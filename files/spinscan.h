// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The vectorised scan of lines that are numbers, for the bulk and the line reader, with its choice of instructions at run time.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quintaro::spinscan {

// How the bytes of a block are classified; every kind finds the same lines.
enum class Kind : std::uint8_t { Portable, Sse2, Avx2, Avx512 };

// The kinds this processor can run, the fastest last.
const std::vector<Kind>& available();
Kind fastest();

// Bytes that scan() may read before start and past the end of what it is given.
inline constexpr std::size_t kBefore = 16;
inline constexpr std::size_t kPadding = 64;
// Values that scan() may write past those it returns, as scratch.
inline constexpr std::size_t kSlack = 64;

struct Run {
    std::size_t count;  // values written
    std::size_t end;    // where the first line not taken begins
};

// From start, which begins a line, up to size: the lines made of spaces, then
// a wheel number of one or two digits, then CR LF or LF, until the first other
// line or capacity values. A line cut off by size is not taken. base must be
// readable from start - kBefore to size + kPadding, and the byte before start,
// which ends the line before or pads, must not be a digit. out must hold
// capacity + kSlack values.
Run scan(Kind kind, const char* base, std::size_t start, std::size_t size, std::uint8_t* out, std::size_t capacity);

// A line that scanLines() found.
struct PlainLine {
    std::uint32_t start;
    std::uint32_t next;    // where the line after it starts
    std::uint16_t length;  // without its line end
    std::int8_t value;
};

// As scan(), for the line reader: the number may be any of one or two digits,
// a line's text holds at most longest bytes (no more than 65535), and each line
// taken is described in out, which holds capacity lines. size is below 2^32.
Run scanLines(Kind kind, const char* base, std::size_t start, std::size_t size, PlainLine* out, std::size_t capacity,
              std::size_t longest);

}  // namespace quintaro::spinscan
