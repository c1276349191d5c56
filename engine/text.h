// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Text helpers of every layer: integers read as the program reads them, names and lines made printable for messages.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quintaro {

// Reads integers the way every text of the program is read: leading spaces,
// then an optional sign (or a "$" for up to eight significant hex digits taken
// as a 32-bit pattern), then digits and nothing after. Fed one byte at a time
// so that the line readers can judge arbitrarily long lines without keeping them.
class IntegerScanner {
public:
    // stripped: leading and trailing bytes up to and including the space are
    // ignored, as if the text had been stripped first.
    explicit IntegerScanner(bool stripped = false) : stripped_(stripped) {}

    void feed(unsigned char c)
    {
        switch (state_) {
        case State::Lead:
            if (c == ' ' || (stripped_ && c < ' ')) return;
            if (c == '+' || c == '-') {
                negative_ = c == '-';
                state_ = State::Sign;
                return;
            }
            if (c == '$') {
                state_ = State::HexSign;
                return;
            }
            [[fallthrough]];
        case State::Sign:
        case State::Dec:
            if (c >= '0' && c <= '9') {
                state_ = State::Dec;
                magnitude_ = magnitude_ * 10 + (c - '0');
                if (magnitude_ > kDecLimit) magnitude_ = kDecLimit + 1;  // out of range for good
                return;
            }
            break;
        case State::HexSign:
        case State::Hex:
            if (int d = hexDigit(c); d >= 0) {
                state_ = State::Hex;
                if (magnitude_ != 0 || d != 0) {
                    if (++significant_ > 8) {
                        state_ = State::Bad;
                        return;
                    }
                }
                magnitude_ = magnitude_ * 16 + static_cast<unsigned>(d);
                return;
            }
            break;
        case State::DecTrail:
        case State::HexTrail:
            if (c <= ' ') return;
            state_ = State::Bad;
            return;
        case State::Bad: return;
        }
        if (stripped_ && c <= ' ' && state_ == State::Dec)
            state_ = State::DecTrail;
        else if (stripped_ && c <= ' ' && state_ == State::Hex)
            state_ = State::HexTrail;
        else
            state_ = State::Bad;
    }

    void feed(std::string_view text)
    {
        for (char c : text) feed(static_cast<unsigned char>(c));
    }

    std::optional<std::int32_t> result() const
    {
        switch (state_) {
        case State::Dec:
        case State::DecTrail:
            if (magnitude_ > (negative_ ? kDecLimit : kDecLimit - 1)) return std::nullopt;
            return static_cast<std::int32_t>(negative_ ? -static_cast<std::int64_t>(magnitude_)
                                                       : static_cast<std::int64_t>(magnitude_));
        case State::Hex:
        case State::HexTrail: return static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude_));
        default: return std::nullopt;
        }
    }

private:
    enum class State : std::uint8_t { Lead, Sign, Dec, DecTrail, HexSign, Hex, HexTrail, Bad };
    static constexpr std::uint64_t kDecLimit = 2147483648ULL;

    static int hexDigit(unsigned char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    State state_ = State::Lead;
    bool stripped_;
    bool negative_ = false;
    int significant_ = 0;
    std::uint64_t magnitude_ = 0;
};

// The text read as an integer, not stripped first; no value when it is not one.
std::optional<std::int32_t> readInteger(std::string_view text);

// The text stripped, then read as an integer.
std::optional<std::int32_t> readStrippedInteger(std::string_view text);

// Leading and trailing bytes up to and including the space removed.
std::string_view strip(std::string_view text);

// Bytes for a message, so that a name or a line cannot move the cursor, clear a
// terminal or forge a line: printable ASCII and printable UTF-8 characters stay as
// they are; every other byte (controls, invisible and direction marks, a broken
// sequence, the backslash itself) becomes \xHH.
std::string printableText(std::string_view bytes);

// A file's name for a message, the same way.
std::string printableName(const std::filesystem::path& path);

}  // namespace quintaro
