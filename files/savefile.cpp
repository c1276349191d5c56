#include "files/savefile.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "files/platform.h"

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
        const std::string refused = platform::whyNotReplaceable(target_);
        if (!refused.empty()) fail(refused);
    }
    std::random_device entropy;
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
        temporary_ = target_;
        temporary_ += ".tmp" + std::to_string(entropy() % 1000000);
        // An exclusive create, so that two saves never share a temporary file.
        bool taken = false;
        std::string reason;
        file_ = platform::createNew(temporary_, taken, reason);
        if (!file_ && !taken) fail(reason);
    }
    if (!file_) fail("nessun nome libero per il file temporaneo");
    if (exists) platform::keepModeOf(target_, file_);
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
    bool written = std::fflush(file_) == 0 && platform::flushToDisk(file_);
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
    const std::string refused = platform::replaceFile(temporary_, target_);
    if (!refused.empty()) {
        fs::remove(temporary_, ec);
        fail(refused);
    }
}

void saveFileAtomically(const fs::path& target, std::string_view content)
{
    AtomicFile file(target);
    file.write(content);
    file.commit();
}

}  // namespace quintaro
