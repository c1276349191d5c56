// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A folder of spin files as the back-test reads it: its listing, the files that are not spin lists, where its report may go, the report's name field.
#include <cstddef>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quintaro {

// The ordinary, visible files of a folder, by name without regard to case.
// Throws when the folder cannot be listed.
std::vector<std::filesystem::path> listSpinFiles(const std::filesystem::path& folder);

// A folder's files split into the spin lists a run reads and the others it passes over.
struct SpinFolder {
    std::vector<std::filesystem::path> spinLists;
    std::vector<std::filesystem::path> passedOver;
};

// Whether a file reads as a spin list: empty, or its first line a number from 0
// to 36 as the readers read it. The program's own CSV files (a header first),
// pictures and PDF reports are not. A file that cannot be opened counts as one,
// so that the run says why it cannot be read.
bool startsAsSpinList(const std::filesystem::path& file);

// The files split by startsAsSpinList, each part in the order given.
SpinFolder splitSpinLists(std::vector<std::filesystem::path> files);

// The one note that names the files passed over; empty when there are none.
// Past most names, the rest are counted rather than named (a box must fit the screen).
std::string passedOverNote(const std::vector<std::filesystem::path>& passedOver,
                           std::size_t most = std::numeric_limits<std::size_t>::max());

// The names a window's note shows at most.
inline constexpr std::size_t kNoteNames = 12;

// A report that the run would read, or that the next run would read as a spin list.
class ReportPlaceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Refuses, before anything is played, a report that lies in folder itself or
// that is, through links, the same file as one of files.
void checkReportPlace(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& files,
                      const std::filesystem::path& report);
// The same for a report written to standard output.
void checkStandardOutputPlace(const std::vector<std::filesystem::path>& files);

// A file name as a report field: quoted as in RFC 4180 when it holds ";", a
// double quote, CR or LF, and exactly as it is otherwise.
std::string reportField(std::string_view name);

}  // namespace quintaro
