// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/spinfolder.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "engine/history.h"
#include "engine/text.h"
#include "files/linereader.h"
#include "files/platform.h"
#include "files/savefile.h"

namespace quintaro {

namespace fs = std::filesystem;

namespace {
// Only ASCII A to Z are lowered; every other byte, including each byte of a UTF-8 name, compares
// as it is.
unsigned char lowered(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Gives the strict order std::sort needs: names are compared ignoring case first, and plain byte
// order breaks ties. So "A.txt" (65) always sorts before "a.txt" (97), whatever the listing order.
bool nameBefore(const fs::path& a, const fs::path& b)
{
    const std::string x = a.filename().string();
    const std::string y = b.filename().string();
    const auto byLowered = [](char p, char q) { return lowered(p) < lowered(q); };
    const bool less = std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), byLowered);
    const bool greater = std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end(), byLowered);
    return less || (!greater && x < y);  // names equal but for case keep a fixed order
}

// Compares file identities, not path texts, so a link to one of the spin files, or another
// spelling of it, is caught. A spin file whose identity cannot be read is passed by, and with no
// report identity nothing is checked.
void refuseIfRead(const std::optional<platform::FileIdentity>& report, const std::string& shown,
                  const std::vector<fs::path>& files)
{
    if (!report) return;
    for (const fs::path& file : files) {
        const std::optional<platform::FileIdentity> read = platform::identityOf(file);
        if (read && read->sameFile(*report))
            throw ReportPlaceError("Il report " + shown + " è il file di boules " + printableName(file) +
                                   ": la prova lo sovrascriverebbe");
    }
}

}  // namespace

void checkReportPlace(const fs::path& folder, const std::vector<fs::path>& files, const fs::path& report)
{
    const fs::path written = linkTarget(report);
    const std::optional<platform::FileIdentity> folderId = platform::identityOf(folder);
    // A report name with no folder part lies in the current folder, so its folder is compared as
    // ".".
    const std::optional<platform::FileIdentity> reportFolder =
        platform::identityOf(written.has_parent_path() ? written.parent_path() : fs::path("."));
    // When either folder's identity cannot be read, this test is passed over and only the file
    // test below remains.
    if (folderId && reportFolder && folderId->sameFile(*reportFolder))
        throw ReportPlaceError("Il report " + printableName(report) + " è nella cartella " + printableName(folder) +
                               ": la prova successiva lo leggerebbe come file di boules");
    refuseIfRead(platform::identityOf(report), printableName(report), files);
}

void checkStandardOutputPlace(const std::vector<fs::path>& files)
{
    refuseIfRead(platform::identityOfStandardOutput(), "sullo standard output", files);
}

std::string reportField(std::string_view name)
{
    // Example: a;b"c holds a ';', so each quote is doubled and the whole is wrapped, giving
    // "a;b""c".
    if (name.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(name);
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::vector<fs::path> listSpinFiles(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw std::runtime_error("Impossibile leggere la cartella " + printableName(folder) + ": " + ec.message());
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : it) {
        // Hidden entries are dropped first. An error while asking for the type makes
        // is_regular_file return false, so that entry is skipped rather than thrown.
        if (platform::isHidden(entry) || !entry.is_regular_file(ec)) continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(), nameBefore);
    return files;
}

bool startsAsSpinList(const fs::path& file)
{
    std::unique_ptr<LineReader> reader;
    // A file that cannot be opened is kept as a spin list, so that the run, not this check,
    // reports it.
    try {
        reader = openBulkReader(file);
    } catch (const std::exception&) {
        return true;
    }
    Line first;
    try {
        if (!reader->readLine(first)) return true;
    } catch (const std::exception&) {
        return true;  // a read error is the run's to report
    }
    // A list saved as UTF-16 is a spin list in the wrong encoding: the run says so rather than skip it.
    if (first.text.starts_with("\xFF\xFE") || first.text.starts_with("\xFE\xFF")) return true;
    // Otherwise the first line must carry a wheel number. A first line with no value, such as a
    // CSV header, passes the file over.
    return first.value && isWheelNumber(*first.value);
}

SpinFolder splitSpinLists(std::vector<fs::path> files)
{
    SpinFolder split;
    for (fs::path& file : files)
        (startsAsSpinList(file) ? split.spinLists : split.passedOver).push_back(std::move(file));
    return split;
}

std::string passedOverNote(const std::vector<fs::path>& passedOver, std::size_t most)
{
    if (passedOver.empty()) return {};
    std::string note = passedOver.size() == 1 ? "Saltato perché non è una lista di boules: "
                                              : "Saltati perché non sono liste di boules: ";
    // With 15 files and most 12, twelve are named and the note ends in " e altri 3". The default
    // most names them all.
    const std::size_t named = passedOver.size() > most ? most : passedOver.size();
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) note += ", ";
        // Only the file name is shown, not its folder.
        note += printableName(passedOver[i].filename());
    }
    if (named < passedOver.size()) note += " e altri " + std::to_string(passedOver.size() - named);
    return note;
}

}  // namespace quintaro
