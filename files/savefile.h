#pragma once

#include <filesystem>
#include <string_view>

namespace quintaro {

// Writes the whole content or nothing: a temporary file in the target's folder
// is renamed over the target only once every byte is on disk. Throws with the
// target's name; the old file is then left as it was.
void saveFileAtomically(const std::filesystem::path& target, std::string_view content);

}  // namespace quintaro
