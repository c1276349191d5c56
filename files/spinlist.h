#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "engine/attack.h"
#include "engine/history.h"

namespace quintaro {

// A line of a spin list that is not a wheel number ends a whole-file run.
class SpinLineError : public std::runtime_error {
public:
    SpinLineError(const std::filesystem::path& file, std::uint64_t line, const std::string& text);
    const std::filesystem::path& file() const { return file_; }
    std::uint64_t line() const { return line_; }

private:
    std::filesystem::path file_;
    std::uint64_t line_;
};

// Saves the history as a spin list: oldest spin first, one entry text a line, CR LF.
void saveSpinList(const std::filesystem::path& path, const SpinHistory& history);

// Called each time a number joins the bet list.
using NewBetHook = std::function<void()>;

class BalanceTrace;
class LineReader;

// Plays every line of a spin list through the engine without showing it.
// Throws SpinLineError at the first line that is not 0..36; the spins before stay applied.
// A trace, when given, takes the balance after every spin.
void playSpinFile(AttackEngine& engine, const std::filesystem::path& path, const NewBetHook& onNewBet,
                  BalanceTrace* trace = nullptr);
// The same from a reader; file names the source in the error.
void playSpinLines(AttackEngine& engine, LineReader& reader, const std::filesystem::path& file,
                   const NewBetHook& onNewBet, BalanceTrace* trace = nullptr);

}  // namespace quintaro
