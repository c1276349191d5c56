// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/record_cli.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <stop_token>

#include "analysis/recordsessions.h"
#include "files/platform.h"
#include "files/savefile.h"
#include "tools/cli.h"

namespace quintaro::tools {

using namespace analysis;

int runRecordSessions(const BankrollRequest& request, const std::string& file, std::uint64_t randoms,
                      const std::optional<std::string>& sessionsCsv, bool json, const std::atomic<bool>& interrupted,
                      std::atomic<bool>& endAtOnce, const char* name)
{
    try {
        const std::filesystem::path path = platform::pathFromUtf8(file);
        // A failure to read the file is thrown and caught below, before anything is played.
        const RecordFile record = readRecordFile(path);
        std::stop_source stop;
        const Stopwatch clock;
        InterruptWatch watch(interrupted, stop);
        const RecordSessionsResult result = playRecordSessions({request, randoms}, record.spins, stop.get_token());
        watch.end();
        // The time and counts go to standard error, keeping standard output for the table.
        std::fprintf(stderr, "%s: %lld boules, %llu permanenze casuali, in %.2f s\n", name,
                     static_cast<long long>(result.spins), static_cast<unsigned long long>(result.randomDone),
                     clock.seconds());
        std::optional<std::string> csvFailure;
        // A CSV failure does not stop the table; it is reported after it and turns the status into
        // kFailed.
        if (sessionsCsv) {
            try {
                // A FIFO nobody reads holds the writing for ever: a Ctrl+C ends it.
                endAtOnce = true;
                AtomicFile out(platform::pathFromUtf8(*sessionsCsv), NonRegularTarget::WriteInto);
                out.write(recordSessionsCsv(result));
                out.commit();
                // Cleared on both paths, so the program waits for a reader only while the file is
                // being opened and written.
                endAtOnce = false;
            } catch (const std::exception& e) {
                endAtOnce = false;
                csvFailure = reasonOf(e);
            }
        }
        std::cout << (json ? recordSessionsJson(result, path, record.fingerprint) : recordSessionsText(result, path))
                  << std::flush;
        // The flush makes a write failure show up here, where it becomes the failure status.
        if (!std::cout) throw std::runtime_error("Impossibile scrivere la tabella sullo standard output");
        if (csvFailure) {
            std::cerr << name << ": " << *csvFailure << "\n";
            return kFailed;
        }
        // kInterrupted only when the run stopped early and the Ctrl+C flag is set; otherwise the
        // run counts as a success.
        return result.interrupted && interrupted.load() ? kInterrupted : kSucceeded;
    } catch (const std::exception& e) {
        return failure(name, e);
    }
}

}  // namespace quintaro::tools
