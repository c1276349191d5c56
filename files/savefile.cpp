#include "files/savefile.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "files/platform.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/stat.h>
#include <unistd.h>
#define QUINTARO_POSIX 1
#endif

namespace quintaro {

namespace fs = std::filesystem;

void AtomicFile::fail(const std::string& reason) const
{
    throw std::runtime_error("Impossibile scrivere " + shown_.string() + ": " + reason);
}

AtomicFile::AtomicFile(const fs::path& target) : shown_(target), target_(target)
{
    std::error_code ec;
    // Saving through a link writes the file it leads to and keeps the link.
    if (fs::is_symlink(target, ec)) {
        target_ = fs::weakly_canonical(target, ec);
        if (ec) fail(ec.message());
    }
    if (fs::is_directory(target_, ec)) fail("è una cartella");
    const bool exists = fs::exists(target_, ec);
    if (exists) {
        // Replacing by rename needs only the folder's permission: ask the file's own.
        std::FILE* probe = platform::openFile(target_, "r+b");
        if (!probe) fail(std::strerror(errno));
        std::fclose(probe);
    }
    std::random_device entropy;
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
        temporary_ = target_;
        temporary_ += ".tmp" + std::to_string(entropy() % 1000000);
        // An exclusive create, so that two saves never share a temporary file.
        file_ = platform::openFile(temporary_, "wbx");
        if (!file_ && errno != EEXIST) fail(std::strerror(errno));
    }
    if (!file_) fail("nessun nome libero per il file temporaneo");
#ifdef QUINTARO_POSIX
    struct stat old {};
    if (exists && ::stat(target_.c_str(), &old) == 0) ::fchmod(fileno(file_), old.st_mode & 07777);
#endif
}

AtomicFile::~AtomicFile()
{
    if (!file_) return;
    std::fclose(file_);
    std::error_code ec;
    fs::remove(temporary_, ec);
}

void AtomicFile::write(std::string_view bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail(std::strerror(errno));
}

void AtomicFile::commit()
{
    bool written = std::fflush(file_) == 0;
#ifdef QUINTARO_POSIX
    written = written && ::fsync(fileno(file_)) == 0;
#endif
    int error = errno;
    if (std::fclose(file_) != 0 && written) {
        written = false;
        error = errno;
    }
    file_ = nullptr;
    std::error_code ec;
    if (!written) {
        fs::remove(temporary_, ec);
        fail(std::strerror(error));
    }
    fs::rename(temporary_, target_, ec);
    if (ec) {
        fs::remove(temporary_, ec);
        fail(ec.message());
    }
}

void saveFileAtomically(const fs::path& target, std::string_view content)
{
    AtomicFile file(target);
    file.write(content);
    file.commit();
}

}  // namespace quintaro
