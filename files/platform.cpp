#include "files/platform.h"

#ifdef _WIN32
#include <string>
#endif

namespace quintaro::platform {

std::FILE* openFile(const std::filesystem::path& path, const char* mode)
{
#ifdef _WIN32
    const std::wstring wide(mode, mode + std::char_traits<char>::length(mode));
    return ::_wfopen(path.c_str(), wide.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace quintaro::platform
