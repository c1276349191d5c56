// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The temporary files to remove when the program is ended, shared by the POSIX and the Windows halves.
#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>

namespace quintaro::platform::detail {

inline constexpr std::size_t kRemovedSlots = 16;

// The names to remove; a slot holds one name or nothing. Read by a signal
// handler (or the console's handler thread), so lock-free atomics only.
extern std::array<std::atomic<const std::filesystem::path::value_type*>, kRemovedSlots> removedNames;

// Removes every named file; safe in a signal handler.
void removeNamed();

// Installs the system's handler that removes the named files when the program is ended.
void installEndHandlers();

}  // namespace quintaro::platform::detail
