// SPDX-License-Identifier: GPL-3.0-or-later
// Quintaro.exe is a GUI program, so Windows gives it no console and no standard
// streams. Started from a console, it writes --help, --version and its errors
// there; standard streams that were redirected (a file, a pipe) stay as they are.
// A static object does this before main, so that main stays the same on every system.
#include <windows.h>

#include <cstdio>

namespace {

bool usable(DWORD stream)
{
    const HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

struct ParentConsole {
    ParentConsole()
    {
        const bool out = usable(STD_OUTPUT_HANDLE);
        const bool err = usable(STD_ERROR_HANDLE);
        if (out && err) return;
        // Fails when there is no parent console (started from the Start menu or Explorer).
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
        if (!out) (void)std::freopen("CONOUT$", "w", stdout);
        if (!err) (void)std::freopen("CONOUT$", "w", stderr);
    }
};

const ParentConsole parentConsole;

}  // namespace
