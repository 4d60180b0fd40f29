// The command line's operating-system services on Windows: argument paths, the console, Ctrl-C.
#include "cli/Platform.h"

#include <windows.h>

#include <string>
#include <vector>

namespace cli {

namespace {

volatile LONG interrupts = 0;

BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // The first press asks the walk to stop between two entries; a second one ends the program.
    return InterlockedIncrement(&interrupts) == 1 ? TRUE : FALSE;
}

void WriteAll(DWORD which, std::string_view bytes)
{
    const HANDLE handle = GetStdHandle(which);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0)
            return;
        bytes.remove_prefix(written);
    }
}

bool IsDriveRoot(const rtl::Path& path)
{
    return path.size() == 3 && path[1] == ':' && path[2] == '\\';
}

} // namespace

rtl::Path NormaliseDirectoryText(const rtl::Path& text)
{
    // The system's own full-path form, as a directory list reports its directory.
    std::vector<char> buffer(MAX_PATH);
    DWORD length = GetFullPathNameA(text.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFullPathNameA(text.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    }
    if (length == 0 || length >= buffer.size())
        return {};
    const rtl::Path full(buffer.data(), length);
    return IsDriveRoot(full) ? full : rtl::ExcludeTrailingPathDelimiter(full);
}

PathKind InspectPath(const rtl::Path& path, std::string& reason)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return PathKind::Missing;
        reason = "system error " + std::to_string(code);
        return PathKind::Unreadable;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::NotDirectory;
}

rtl::Path ResolveLinks(const rtl::Path& path)
{
    // The engine's search on this platform walks into a linked directory as into any other.
    return path;
}

bool StderrIsTerminal()
{
    // The line is redrawn with terminal sequences: only a console that understands them gets one.
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode))
        return false;
    return SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | 0x0004 /* virtual terminal processing */) != 0;
}

int TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void WriteStderr(std::string_view bytes)
{
    WriteAll(STD_ERROR_HANDLE, bytes);
}

void WriteStdout(std::string_view bytes)
{
    WriteAll(STD_OUTPUT_HANDLE, bytes);
}

void CatchInterrupts()
{
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool InterruptRequested()
{
    return interrupts != 0;
}

int InterruptExitStatus()
{
    // What a shell reports for a program ended by Ctrl-C.
    return 130;
}

} // namespace cli
