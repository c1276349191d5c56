// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/settings.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "files/linereader.h"
#include "files/savefile.h"

namespace quintaro {

namespace fs = std::filesystem;

namespace {
// A missing line (present false) and a line with no readable value after the equals sign both give
// fallback, so a short or damaged file still fills every field.
std::int32_t valueOf(const Line& line, bool present, std::int32_t fallback)
{
    return present ? line.valueAfterEquals.value_or(fallback) : fallback;
}

// Values are taken by position, not by key: the first line is skipped, and lines two to four give
// stop win, stop loss and stake cap in that order, whatever keys they carry. Lines after the
// fourth are never read.
Settings readFrom(LineReader& reader)
{
    Settings settings;
    Line line;
    reader.readLine(line);  // the revision is not tested
    bool present = reader.readLine(line);
    settings.stopWin = valueOf(line, present, kReadingDefaults.stopWin);
    present = reader.readLine(line);
    settings.stopLoss = valueOf(line, present, kReadingDefaults.stopLoss);
    present = reader.readLine(line);
    settings.stakeCap = valueOf(line, present, kReadingDefaults.stakeCap);
    // A cap of 0 or less would make the stake negative and pay the player for losing.
    if (settings.stakeCap <= 0) settings.stakeCap = kReadingDefaults.stakeCap;
    return settings;
}
}  // namespace

Settings parseSettings(std::string_view bytes)
{
    LineReader reader(std::make_unique<MemorySource>(bytes), kStepEndByte);
    return readFrom(reader);
}

std::string settingsText(const Settings& settings)
{
    std::string text = "REVISIONE = 3\r\n";
    // Each value is written after kRuleSettings[i].fileKey, so this array's order has to match
    // those entries and the order in which readFrom assigns them.
    const std::int32_t values[] = {settings.stopWin, settings.stopLoss, settings.stakeCap};
    for (std::size_t i = 0; i < std::size(values); ++i)
        text += std::string(kRuleSettings[i].fileKey) + " = " + std::to_string(values[i]) + "\r\n";
    return text;
}

std::optional<Settings> readSettings(const fs::path& path)
{
    std::error_code ec;
    // With an error_code, exists does not throw. A missing file, or a parent that is not a folder,
    // gives no settings; any other failure, such as a denied permission, throws.
    if (!fs::exists(path, ec)) {
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            throw std::runtime_error("Impossibile leggere " + path.string() + ": " + ec.message());
        return std::nullopt;
    }
    LineReader reader(std::make_unique<FileSource>(path), kStepEndByte);
    return readFrom(reader);
}

void writeSettings(const fs::path& path, const Settings& settings)
{
    std::error_code ec;
    // A bare file name has no parent path, so nothing is created. create_directories reports no
    // error when the folder already exists.
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) throw std::runtime_error("Impossibile scrivere " + path.string() + ": " + ec.message());
    }
    saveFileAtomically(path, settingsText(settings));
}

}  // namespace quintaro
