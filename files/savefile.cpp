// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/savefile.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/text.h"

namespace quintaro {

namespace fs = std::filesystem;

namespace {
// Short and fixed, so that the longest name the folder takes can still be
// replaced; hidden, so that no folder listing of the program ever shows it.
constexpr std::string_view kTemporaryPrefix = ".quintaro-";
constexpr int kTemporaryLetters = 6;
constexpr int kLinkHops = 40;  // as the system allows

std::string reasonOf(int error) { return platform::errorReason(error); }
}  // namespace

fs::path linkTarget(const fs::path& target, bool* throughDescriptor)
{
    if (throughDescriptor) *throughDescriptor = false;
    fs::path path = target;
    for (int hop = 0; hop < kLinkHops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
        if (platform::isDescriptorLink(path)) {
            if (throughDescriptor) *throughDescriptor = true;
            break;
        }
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

void AtomicFile::fail(const std::string& reason) const
{
    throw std::runtime_error("Impossibile scrivere " + printableName(shown_) + ": " + reason);
}

AtomicFile::AtomicFile(const fs::path& target, NonRegularTarget nonRegular) : shown_(target), target_(target)
{
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::is_directory(status)) fail("è una cartella");
    // A missing folder on the way shows when the temporary file cannot be made.
    const bool exists = fs::exists(status);
    if (!exists && status.type() != fs::file_type::not_found) fail(ec.message());
    bool descriptor = false;
    target_ = linkTarget(target, &descriptor);
    if (exists && (descriptor || !fs::is_regular_file(status))) {
        if (nonRegular == NonRegularTarget::Refuse) fail("non è un file normale");
        // Never replaced: opened and emptied, as a shell redirection does.
        std::string reason;
        file_ = platform::openForWriting(target, reason);
        if (!file_) fail(reason);
        return;
    }
    if (exists) {
        const std::string refused = platform::whyNotReplaceable(target_);
        if (!refused.empty()) fail(refused);
    }
    openTemporary(exists);
}

void AtomicFile::openTemporary(bool replacing)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    // Held until the name is kept for removal, so that a signal never leaves the file behind.
    const platform::SignalsHeld held;
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
        std::string name(kTemporaryPrefix);
        for (int i = 0; i < kTemporaryLetters; ++i) name.push_back(kLetters[entropy() % (sizeof kLetters - 1)]);
        temporary_ = target_.parent_path() / name;
        // An exclusive create, so that two saves never share a temporary file.
        bool taken = false;
        std::string reason;
        file_ = platform::createNew(temporary_, taken, reason);
        if (!file_ && !taken) fail(reason);
    }
    if (!file_) fail("nessun nome libero per il file temporaneo");
    removal_.emplace(temporary_);
    if (replacing) platform::copyOwnerAndMode(file_, target_);
}

void AtomicFile::discardTemporary()
{
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    removal_.reset();
    temporary_.clear();
}

AtomicFile::~AtomicFile()
{
    if (file_) std::fclose(file_);
    if (!temporary_.empty()) {
        const platform::SignalsHeld held;
        discardTemporary();
    }
}

void AtomicFile::write(std::string_view bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail(reasonOf(errno));
}

void AtomicFile::commit()
{
    const bool replacing = !temporary_.empty();
    bool written = std::fflush(file_) == 0;
    int error = errno;
    // A pipe or a device cannot be synced, and need not be.
    if (written && replacing && !platform::syncToDisk(file_)) {
        written = false;
        error = errno;
    }
    if (std::fclose(file_) != 0 && written) {
        written = false;
        error = errno;
    }
    file_ = nullptr;
    if (!replacing) {
        if (!written) fail(reasonOf(error));
        return;
    }
    const platform::SignalsHeld held;
    if (!written) {
        discardTemporary();
        fail(reasonOf(error));
    }
    const std::string refused = platform::replaceFile(temporary_, target_);
    if (!refused.empty()) {
        discardTemporary();
        fail(refused);
    }
    removal_.reset();
    temporary_.clear();
}

void saveFileAtomically(const fs::path& target, std::string_view content, NonRegularTarget nonRegular)
{
    AtomicFile file(target, nonRegular);
    file.write(content);
    file.commit();
}

}  // namespace quintaro
