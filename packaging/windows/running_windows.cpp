// SPDX-License-Identifier: GPL-3.0-or-later
// While Quintaro.exe runs it holds a named mutex, by which the installer and the
// uninstaller (quintaro.nsi, the same name) see it running and ask to close it
// rather than fail on its files in use. Windows frees the mutex when the process ends.
#include <windows.h>

namespace {

struct RunningMark {
    RunningMark() { handle = CreateMutexW(nullptr, FALSE, L"QuintaroInEsecuzione"); }
    HANDLE handle;
};

// Never closed: it must last as long as the process.
const RunningMark mark;

}  // namespace
