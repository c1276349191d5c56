#include "files/savefile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace quintaro {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void fail(const fs::path& target, const std::string& reason)
{
    throw std::runtime_error("Impossibile scrivere " + target.string() + ": " + reason);
}

// An exclusive create, so that two saves never share a temporary file.
std::FILE* createTemporary(const fs::path& target, fs::path& temporary)
{
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target;
        temporary += ".tmp" + std::to_string(entropy() % 1000000);
        if (std::FILE* file = std::fopen(temporary.c_str(), "wbx")) return file;
        if (errno != EEXIST) fail(target, std::strerror(errno));
    }
    fail(target, "nessun nome libero per il file temporaneo");
}
}  // namespace

void saveFileAtomically(const fs::path& target, std::string_view content)
{
    std::error_code ec;
    if (fs::is_directory(target, ec)) fail(target, "è una cartella");
    fs::path temporary;
    std::FILE* file = createTemporary(target, temporary);
    bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    int error = errno;
    if (written && std::fflush(file) != 0) {
        written = false;
        error = errno;
    }
#if defined(__unix__) || defined(__APPLE__)
    if (written && ::fsync(fileno(file)) != 0) {
        written = false;
        error = errno;
    }
#endif
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        fs::remove(temporary, ec);
        fail(target, std::strerror(error));
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        fail(target, ec.message());
    }
}

}  // namespace quintaro
