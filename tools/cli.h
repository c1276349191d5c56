// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command line as both tools read it: options that take one value (the last
// one given counts), flags, operands, --help, the option group both tools take
// (risk, largest stake, threads), the exit statuses, standard output's end, the
// progress line, and problems told in Italian with the values made printable.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/attack.h"
#include "engine/rulesettings.h"
#include "engine/text.h"
#include "files/platform.h"

namespace quintaro::tools {

// The exit statuses, as every tool's --help lists them.
inline constexpr int kSucceeded = 0;
inline constexpr int kFailed = 1;  // a file, a bad line, or output that could not be written
inline constexpr int kBadArguments = 2;
inline constexpr int kInterrupted = 130;  // 128 + SIGINT, as a shell reports a Ctrl+C

class Options {
public:
    // The arguments as UTF-8 on every system (Windows hands them over in its code page).
    Options(int argc, char** argv) : arguments_(platform::utf8Arguments(argc, argv))
    {
        for (std::string& argument : arguments_) pointers_.push_back(argument.data());
        app_.set_help_flag();  // our own help, in Italian
        app_.allow_extras();   // unknown options are reported below, in Italian
        app_.add_flag("-h,--help", help_);
        app_.add_option("operands", operands_);
    }

    // Filled in by parse(); the value of an option not given is empty.
    const std::optional<std::string>* value(const std::string& name)
    {
        Value& v = values_.emplace_back();
        v.option = app_.add_option(name, v.raw)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        return &v.given;
    }
    // Every value of an option that may be given more than once, in order.
    const std::vector<std::string>* values(const std::string& name)
    {
        std::vector<std::string>& v = lists_.emplace_back();
        app_.add_option(name, v)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        return &v;
    }
    const bool* flag(const std::string& name)
    {
        bool& f = flags_.emplace_back(false);
        app_.add_flag(name, f);
        flagNames_.push_back(name);
        return &f;
    }

    // The problem with the command line, or nothing.
    std::optional<std::string> parse()
    {
        // CLI11 would read "--json=3" as true and "--json=-1" as false: a flag takes no value.
        for (std::size_t i = 1; i < arguments_.size() && arguments_[i] != "--"; ++i) {
            const std::string& argument = arguments_[i];
            const std::size_t equals = argument.find('=');
            if (equals == std::string::npos || argument.rfind("--", 0) != 0) continue;
            const std::string name = argument.substr(0, equals);
            if (name == "--help" || std::find(flagNames_.begin(), flagNames_.end(), name) != flagNames_.end())
                return name + " non vuole un valore";
        }
        try {
            app_.parse(static_cast<int>(pointers_.size()), pointers_.data());
        } catch (const CLI::ArgumentMismatch& e) {
            return optionOf(e) + " vuole un valore";
        } catch (const CLI::ConversionError& e) {
            return optionOf(e) + " non vuole un valore";
        } catch (const CLI::ParseError& e) {
            return "argomenti non validi: " + printableText(e.what());
        }
        for (Value& v : values_) {
            if (v.option->count() > 0) v.given = v.raw;
        }
        // CLI11 hands the "--" that ends the options back among the extras.
        for (const std::string& extra : app_.remaining()) {
            if (extra != "--" && extra.size() > 1 && extra[0] == '-')
                return "opzione sconosciuta " + printableText(extra);
        }
        return std::nullopt;
    }

    bool help() const { return help_; }
    const std::vector<std::string>& operands() const { return operands_; }

private:
    struct Value {
        CLI::Option* option = nullptr;
        std::string raw;
        std::optional<std::string> given;
    };

    // CLI11's messages start with the option's name and a colon.
    static std::string optionOf(const CLI::ParseError& e)
    {
        const std::string what = e.what();
        const std::size_t colon = what.find(':');
        std::string name = what.substr(0, colon);
        if (const std::size_t equals = name.find(" ="); equals != std::string::npos) name.resize(equals);
        if (name.rfind("Could not convert", 0) == 0) name = name.substr(name.find_last_of(' ') + 1);
        return name;
    }

    std::vector<std::string> arguments_;
    std::vector<char*> pointers_;
    CLI::App app_;
    bool help_ = false;
    std::vector<std::string> operands_;
    std::deque<Value> values_;
    std::deque<bool> flags_;
    std::deque<std::vector<std::string>> lists_;
    std::vector<std::string> flagNames_;
};

// An option's whole number from 1 up; the problem, naming the range, otherwise.
inline std::optional<std::string> readPositive(const std::string& name, const std::string& text, std::int32_t& value)
{
    const std::optional<std::int32_t> read = readInteger(text);
    if (!read || *read <= 0) return name + " vuole un numero intero maggiore di 0, fino a 2147483647";
    value = *read;
    return std::nullopt;
}

// An option's whole number from 1 to highest; the problem, naming that one range, otherwise.
inline std::optional<std::string> readUpTo(const std::string& name, const std::string& text, std::int32_t highest,
                                           std::int32_t& value)
{
    const std::optional<std::int32_t> read = readInteger(text);
    if (!read || *read <= 0 || *read > highest)
        return name + " vuole un numero intero da 1 a " + std::to_string(highest);
    value = *read;
    return std::nullopt;
}

// The reason of an error for its message; std::bad_alloc says only its own name.
inline std::string reasonOf(const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "memoria insufficiente";
    return e.what();
}

// A seed from 0 to 2^64 - 1; the problem otherwise.
inline std::optional<std::string> readSeed(const std::string& text, std::uint64_t& value)
{
    std::uint64_t read = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return "--seed vuole un numero intero da 0 a 18446744073709551615";
    value = read;
    return std::nullopt;
}

// The problem and the short usage on standard error; the exit status of bad arguments.
inline int usage(const char* name, const char* usageText, const std::string& problem)
{
    std::cerr << name << ": " << problem << "\n" << usageText << "\n";
    return kBadArguments;
}

// A default as the help shows it, after the option's words: " (64)".
inline std::string defaultShown(std::uint64_t value) { return " (" + std::to_string(value) + ")"; }
inline std::string defaultShown(RiskMode risk) { return " (" + std::string(riskText(risk)) + ")"; }

// --risk, --max-stake and --threads, which every tool that plays the method takes.
class RuleOptions {
public:
    // Declares them on the command line, before it is parsed.
    explicit RuleOptions(Options& options)
        : risk_(options.value(optionName(RuleSetting::Risk))),
          maxStake_(options.value(optionName(RuleSetting::StakeCap))),
          threads_(options.value("--threads"))
    {}

    // "--risk" and the like, from the setting's name.
    static std::string optionName(RuleSetting setting) { return "--" + std::string(ruleSetting(setting).name); }

    // Each one into its place when given; the problem otherwise.
    std::optional<std::string> readRisk(RiskMode& risk) const
    {
        if (!*risk_) return std::nullopt;
        const std::string& given = **risk_;
        if (const std::optional<RiskMode> read = parseRisk(given)) {
            risk = *read;
            return std::nullopt;
        }
        return optionName(RuleSetting::Risk) + " vuole alto o basso, non \"" + printableText(given) + "\"";
    }
    std::optional<std::string> readMaxStake(std::int32_t& stakeCap) const
    {
        return *maxStake_ ? readPositive(optionName(RuleSetting::StakeCap), **maxStake_, stakeCap) : std::nullopt;
    }
    std::optional<std::string> readThreads(unsigned& threads) const
    {
        if (!*threads_) return std::nullopt;
        std::int32_t count = 0;
        if (std::optional<std::string> problem = readPositive("--threads", **threads_, count)) return problem;
        threads = static_cast<unsigned>(count);
        return std::nullopt;
    }
    // All three, in the order the help lists them.
    std::optional<std::string> read(RuleSettings& rules, unsigned& threads) const
    {
        if (std::optional<std::string> problem = readRisk(rules.risk)) return problem;
        if (std::optional<std::string> problem = readMaxStake(rules.stakeCap)) return problem;
        return readThreads(threads);
    }

private:
    const std::optional<std::string>* risk_;
    const std::optional<std::string>* maxStake_;
    const std::optional<std::string>* threads_;
};

inline std::string standardOutputFailure(int error)
{
    return "Impossibile scrivere sullo standard output: " + platform::errorReason(error);
}

// Set once a failure of standard output was told, so that it is told once.
inline bool& standardOutputFailureTold()
{
    static bool told = false;
    return told;
}

// Writes text to standard output and pushes it out; throws with the system's reason.
inline void writeStandardOutput(std::string_view text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        const int error = errno != 0 ? errno : EIO;
        standardOutputFailureTold() = true;
        throw std::runtime_error(standardOutputFailure(error));
    }
}

// Everything written to standard output reached it: a full disk or a closed
// output is an error, not a silent loss. Returns status, or kFailed.
inline int finishStandardOutput(const char* name, int status)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (!flushed || std::ferror(stdout) || !std::cout.flush()) {
        if (!standardOutputFailureTold())
            std::cerr << name << ": " << standardOutputFailure(error != 0 ? error : EIO) << "\n";
        return kFailed;
    }
    return status;
}

// The error that ended a run, on standard error; the exit status of a failure.
inline int failure(const char* name, const std::exception& e)
{
    std::cerr << name << ": " << reasonOf(e) << "\n";
    return kFailed;
}

// Seconds since it was made.
class Stopwatch {
public:
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Asks stop to stop as soon as interrupted is set, so that a long game or session does not
// hold a Ctrl+C back until the next progress; stops watching when destroyed. Without a
// thread to be had it watches nothing, and the progress between games still looks.
class InterruptWatch {
public:
    InterruptWatch(const std::atomic<bool>& interrupted, std::stop_source& stop)
    {
        try {
            watch_.emplace([&interrupted, &stop](std::stop_token over) {
                while (!over.stop_requested() && !interrupted.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (interrupted.load()) stop.request_stop();
            });
        } catch (const std::system_error&) {
        }
    }
    // Asks the watch to stop and joins it.
    void end() { watch_.reset(); }

private:
    std::optional<std::jthread> watch_;
};

// One line of progress on standard error, rewritten in place, only when it is a terminal.
class ProgressLine {
public:
    ProgressLine() : enabled_(platform::standardErrorIsTerminal()) {}
    bool enabled() const { return enabled_; }
    void show(const std::string& text)
    {
        if (!enabled_) return;
        std::fputs(("\r" + text).c_str(), stderr);
        std::fflush(stderr);
        shown_ = true;
    }
    // Ends the line, so that what follows starts on a line of its own.
    void finish() const
    {
        if (shown_) std::fputs("\n", stderr);
    }

private:
    bool enabled_;
    bool shown_ = false;
};

}  // namespace quintaro::tools
