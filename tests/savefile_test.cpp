// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "analysis/backtest.h"
#include "files/savefile.h"
#include "test_files.h"

using namespace quintaro;
using namespace quintaro::testing;
namespace fs = std::filesystem;

namespace {

// Every successful case must leave exactly these bytes. readBytes compares byte for byte, so the
// CRLF ending must reach the target unchanged.
const std::string kNew = "nuovo\r\n";

// The names in a folder that the writer made for itself and left behind.
std::vector<std::string> temporaries(const fs::path& folder)
{
    // Only the folder's top level is listed, so a leftover inside a subfolder is not seen. A name
    // starting with ".quintaro-" is what every check here counts as a writer's temporary.
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".quintaro-")) left.push_back(name);
    }
    return left;
}

#ifndef _WIN32
// fs::status follows links, so a link that leads to a pipe also counts as a FIFO.
bool isFifo(const fs::path& path) { return fs::status(path).type() == fs::file_type::fifo; }

// Reads a pipe until its writer closes it.
class PipeReader {
public:
    // The thread starts at once and waits in open until a writer opens the pipe, because opening a
    // FIFO for reading blocks until the other end is opened. Without this concurrent reader, a
    // writer opening the FIFO would block forever.
    explicit PipeReader(const fs::path& fifo)
        : thread_([this, fifo] {
              const int fd = ::open(fifo.c_str(), O_RDONLY);
              char buffer[4096];
              // The loop ends when read returns 0, meaning the writer closed its end, or when read
              // fails. If open fails, bytes_ stays empty.
              for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                  bytes_.append(buffer, static_cast<std::size_t>(n));
              if (fd >= 0) ::close(fd);
          })
    {}
    // take must be called once, before the reader is destroyed, because destroying a std::thread
    // that is still joinable calls std::terminate. Joining first also makes the thread's appends
    // visible before bytes_ is returned.
    std::string take()
    {
        thread_.join();
        return bytes_;
    }

private:
    // Declared before thread_, so it is built before the thread's lambda starts appending to it.
    std::string bytes_;
    std::thread thread_;
};
#endif

// One row of the WriterRules table. make builds the target or sets a reason to skip,
// saveFileAtomically is tried with nonRegular, the error is matched, and then check looks at the
// result.
struct WriterCase {
    const char* name;
    // Passed as the third argument of saveFileAtomically. Here Refuse is paired with the error
    // "non è un file normale" for FIFOs and devices, and WriteInto with writing into them.
    NonRegularTarget nonRegular;
    // Makes the target in the folder and returns it, or gives the reason to skip the case.
    std::function<fs::path(const fs::path& folder, std::string& skip)> make;
    const char* error;  // a part of the message, or nullptr when the write succeeds
    // What must hold afterwards.
    std::function<void(const fs::path& folder, const fs::path& target)> check;
};

#ifndef _WIN32
// A character device like /dev/null, made in the folder when the system lets us.
fs::path nullDevice(const fs::path& folder, std::string& skip)
{
    // The device is made inside the case's TempDir, so it goes away with the folder. Making a
    // character node usually needs privilege, so a refusal skips the case instead of failing it.
    const fs::path device = folder / "nulla";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        skip = std::string("mknod not permitted: ") + std::strerror(errno);
        return {};
    }
    // The device is opened once only to prove it can be used, since some mounts allow a node but
    // not opening it. The descriptor is closed at once.
    const int fd = ::open(device.c_str(), O_WRONLY);
    if (fd < 0) {
        skip = std::string("devices cannot be opened on this file system: ") + std::strerror(errno);
        return {};
    }
    ::close(fd);
    return device;
}
#endif

// What Windows lacks for a case: owners and modes, links a user may make, pipes
// and devices in a folder, signals and fork.
[[maybe_unused]] constexpr const char* kNoPosix = "no POSIX owners, links, FIFOs, devices or signals on Windows";

// Each case gets a fresh TempDir, so one case's files cannot affect the next. After the write, the
// test matches any error, which must also name the target's file name. It then runs the case's
// check and finally requires that no temporary is left behind.
TEST(AtomicFileTest, WriterRules)
{
    // Shared by the cases that succeed: the file now holds exactly kNew.
    const auto kept = [](const fs::path& target) { EXPECT_EQ(readBytes(target), kNew); };
    const WriterCase cases[] = {
#ifndef _WIN32
        {"regular file, mode and owner kept", NonRegularTarget::Refuse,
         [](const fs::path& folder, std::string&) {
             // Mode 0640 is set before the write, so the check can tell whether the replaced file
             // kept it. Under root the owner becomes another uid and gid, so a replacement created
             // by root would show up as a changed owner.
             const fs::path target = folder / "report.csv";
             writeBytes(target, "vecchio\r\n");
             ::chmod(target.c_str(), 0640);
             // Root writes over a user's file: the file must stay the user's.
             if (::geteuid() == 0) {
                 EXPECT_EQ(::chown(target.c_str(), 12345, 23456), 0);
             }
             return target;
         },
         nullptr,
         [&](const fs::path&, const fs::path& target) {
             kept(target);
             struct stat s {};
             ASSERT_EQ(::stat(target.c_str(), &s), 0);
             // The mask keeps the permission bits, including setuid, setgid and sticky, and drops
             // the file-type bits that st_mode also carries.
             EXPECT_EQ(s.st_mode & 07777, 0640u);
             if (::geteuid() == 0) {
                 EXPECT_EQ(s.st_uid, 12345u);
                 EXPECT_EQ(s.st_gid, 23456u);
             } else {
                 // Without root the file was made by this user, so the owner must still be the
                 // effective user.
                 EXPECT_EQ(s.st_uid, ::geteuid());
             }
         }},
#endif
        {"new file in a folder", NonRegularTarget::Refuse,
         [](const fs::path& folder, std::string&) { return folder / "nuovo.txt"; }, nullptr,
         [&](const fs::path&, const fs::path& target) { kept(target); }},
#ifdef _WIN32
        {"regular file", NonRegularTarget::Refuse,
         [](const fs::path& folder, std::string&) {
             writeBytes(folder / "report.csv", "vecchio\r\n");
             return folder / "report.csv";
         },
         nullptr, [&](const fs::path&, const fs::path& target) { kept(target); }},
#endif
        {"longest name the folder takes", NonRegularTarget::Refuse,
         [](const fs::path& folder, std::string&) { return folder / (std::string(251, 'r') + ".csv"); }, nullptr,
         [&](const fs::path&, const fs::path& target) { kept(target); }},
#ifndef _WIN32
        {"dangling link creates its target", NonRegularTarget::Refuse,
         [](const fs::path& folder, std::string&) {
             fs::create_directory(folder / "altrove");
             // The link is relative, so it resolves against the link's own folder. Its target does
             // not exist yet: the check wants the link kept and the file created in altrove
             // through it.
             fs::create_symlink("altrove/creato.txt", folder / "link");
             return folder / "link";
         },
         nullptr,
         [&](const fs::path& folder, const fs::path& target) {
             EXPECT_TRUE(fs::is_symlink(target));
             kept(folder / "altrove" / "creato.txt");
         }},
        {"chain of links to a file", NonRegularTarget::Refuse,
         [](const fs::path& folder, std::string&) {
             writeBytes(folder / "vero.txt", "vecchio");
             fs::create_symlink("vero.txt", folder / "primo");
             // secondo points to primo by an absolute path, and primo points to vero.txt by a
             // relative one. Both links must stay links, and only vero.txt may change.
             fs::create_symlink(folder / "primo", folder / "secondo");
             return folder / "secondo";
         },
         nullptr,
         [&](const fs::path& folder, const fs::path&) {
             EXPECT_TRUE(fs::is_symlink(folder / "primo"));
             EXPECT_TRUE(fs::is_symlink(folder / "secondo"));
             kept(folder / "vero.txt");
         }},
#endif
        {"folder", NonRegularTarget::WriteInto,
         [](const fs::path& folder, std::string&) {
             // Even with WriteInto a folder is refused with "è una cartella", and the folder must
             // still be there afterwards.
             fs::create_directory(folder / "cartella");
             return folder / "cartella";
         },
         "è una cartella", [](const fs::path&, const fs::path& target) { EXPECT_TRUE(fs::is_directory(target)); }},
#ifndef _WIN32
        {"FIFO in the window", NonRegularTarget::Refuse,
         [](const fs::path& folder, std::string&) {
             // No reader is attached, so opening this FIFO for writing would block. With Refuse
             // the write must be refused instead, and the FIFO left in place.
             EXPECT_EQ(::mkfifo((folder / "tubo").c_str(), 0600), 0);
             return folder / "tubo";
         },
         "non è un file normale", [](const fs::path&, const fs::path& target) { EXPECT_TRUE(isFifo(target)); }},
        {"character device in the window", NonRegularTarget::Refuse, nullDevice, "non è un file normale",
         [](const fs::path&, const fs::path& target) { EXPECT_TRUE(fs::is_character_file(target)); }},
        {"character device for a tool", NonRegularTarget::WriteInto, nullDevice, nullptr,
         [](const fs::path&, const fs::path& target) { EXPECT_TRUE(fs::is_character_file(target)); }},
        {"full device for a tool", NonRegularTarget::WriteInto,
         [](const fs::path&, std::string&) { return fs::path("/dev/full"); }, "disco pieno",
         [](const fs::path&, const fs::path& target) { EXPECT_TRUE(fs::is_character_file(target)); }},
        {"the system's null device in the window", NonRegularTarget::Refuse,
         [](const fs::path&, std::string&) { return fs::path("/dev/null"); }, "non è un file normale",
         [](const fs::path&, const fs::path& target) { EXPECT_TRUE(fs::is_character_file(target)); }},
#endif
    };
#ifdef _WIN32
    // On Windows the POSIX-only rows are not in the array at all, so one line reports them as
    // skipped.
    std::cout << "[ SKIPPED  ] the cases of owners, links, FIFOs and devices: " << kNoPosix << "\n";
#endif
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string skip;
        // When make sets skip, the system cannot build this target; the case is reported and left
        // out, not failed.
        const fs::path target = c.make(dir.path(), skip);
        if (!skip.empty()) {
            std::cout << "[ SKIPPED  ] case \"" << c.name << "\": " << skip << "\n";
            continue;
        }
        try {
            // If the write returns, the row must expect no error.
            saveFileAtomically(target, kNew, c.nonRegular);
            EXPECT_EQ(c.error, nullptr) << "no error";
        } catch (const std::runtime_error& e) {
            // ASSERT_NE returns from the whole test, so an unexpected error stops the remaining
            // cases too.
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(target.filename().string()), std::string::npos) << e.what();
        }
        // check runs whether or not the write threw, so refused cases also prove that their target
        // survived.
        c.check(dir.path(), target);
        EXPECT_TRUE(temporaries(dir.path()).empty());
    }
}

// The reader must exist before the write, because opening a FIFO for writing blocks until a reader
// opens it. With WriteInto the bytes must reach the reader, and the FIFO must not be replaced by a
// regular file.
TEST(AtomicFileTest, ToolWritesIntoAFifoAsARedirectionDoes)
{
#ifdef _WIN32
    GTEST_SKIP() << kNoPosix;
#else
    TempDir dir;
    const fs::path fifo = dir / "tubo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PipeReader reader(fifo);
    saveFileAtomically(fifo, kNew, NonRegularTarget::WriteInto);
    // take joins only after saveFileAtomically has returned and closed its end, so the read loop
    // sees end of file.
    EXPECT_EQ(reader.take(), kNew);
    EXPECT_TRUE(isFifo(fifo));
    EXPECT_TRUE(temporaries(dir.path()).empty());
#endif
}

// write only fills the temporary; commit renames it over the target. Turning the target into a
// folder between the two makes that rename fail.
TEST(AtomicFileTest, FailedRenameGivesItsOwnReason)
{
    TempDir dir;
    const fs::path target = dir / "report.csv";
    AtomicFile file(target);
    file.write(kNew);
    // The target turns into a folder holding a file before the commit: the rename must fail.
    fs::create_directory(target);
    // A file inside the folder lets the last check prove that the failed commit left the folder's
    // contents alone.
    writeBytes(target / "dentro.txt", "x");
    try {
        file.commit();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("è una cartella"), std::string::npos) << e.what();
        // "Success" is the text glibc's strerror gives for errno 0, so the message must carry the
        // rename's own error rather than a cleared errno.
        EXPECT_EQ(std::string(e.what()).find("Success"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(temporaries(dir.path()).empty());
    EXPECT_EQ(readBytes(target / "dentro.txt"), "x");
}

// A program ended by a signal while it writes: the old file stays, and the
// temporary file goes, or at least is never listed as a spin file.
TEST(AtomicFileTest, SignalDuringAWrite)
{
#ifdef _WIN32
    GTEST_SKIP() << kNoPosix;
#else
    // removed says whether the temporary must be gone after the child dies. SIGKILL cannot be
    // caught, so its temporary stays, and the case only requires that it is not taken for a spin
    // file.
    struct Case {
        int signal;
        bool removed;  // false where no program can do anything
    };
    for (const Case c :
         {Case{SIGINT, true}, Case{SIGTERM, true}, Case{SIGHUP, true}, Case{SIGQUIT, true}, Case{SIGKILL, false}}) {
        SCOPED_TRACE(strsignal(c.signal));
        TempDir dir;
        const fs::path target = dir / "report.csv";
        writeBytes(target, "vecchio");
        // Forking lets the signal end only the child and not the test runner. If the child reaches
        // _exit(0), the signal did not end it, and the WIFSIGNALED assertion fails.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Restores the default action, so a disposition inherited from the runner cannot keep
            // the child alive.
            std::signal(c.signal, SIG_DFL);  // whatever the test runner chose
            const rlimit noCore{0, 0};       // SIGQUIT's core dump has no place here
            setrlimit(RLIMIT_CORE, &noCore);
            // No exception may leave the child, or it would unwind into the forked copy of the
            // gtest runner. _exit also skips the exit handlers and the stream buffers inherited
            // from the parent.
            try {
                AtomicFile file(target);
                file.write(kNew);
                ::raise(c.signal);
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_EQ(readBytes(target), "vecchio");
        // For the four catchable signals the folder must hold no temporary; after SIGKILL exactly
        // the opposite is required.
        EXPECT_EQ(temporaries(dir.path()).empty(), c.removed);
        // In every case, even with a temporary left behind, the only spin file listed is the
        // target.
        EXPECT_EQ(listSpinFiles(dir.path()), std::vector<fs::path>{target});
    }
#endif
}

}  // namespace
