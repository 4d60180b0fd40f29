// The command line's operating-system services on Windows: the UTF-16 command line, the console, Ctrl-C.
#include "cli/Platform.h"
#include "cli/Utf8Text.h"
#include "rtl/WideText.h"

#include "cli/Catalogue.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <utility>

namespace cli {

namespace {

// Set by the console's handler thread, read by the walk's: atomic.
std::atomic<int> interrupts{0};

// The line a second press writes before it ends the program, made before any press can come.
std::string secondInterruptText;

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // The first press asks the walk to stop between two entries; a second one ends the program, once
    // it has said so.
    if (interrupts.fetch_add(1) == 0) return TRUE;
    WriteStderr(secondInterruptText);
    return FALSE;
}

// A console shows UTF-16 whatever its own code page: the UTF-8 text widened shows every character as it
// is meant without changing the console's code page under the user. Bytes that are not UTF-8 (a name's
// unpaired surrogate) are shown as the replacement character rather than not at all.
bool WriteConsoleText(HANDLE handle, std::string_view bytes) {
    std::wstring wide;
    if (std::optional<std::wstring> exact = rtl::WidenIfValid(bytes)) {
        wide = std::move(*exact);
    } else {
        const int size = static_cast<int>(bytes.size());
        const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
        if (length <= 0) return false;
        wide.assign(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, wide.data(), length);
    }
    std::wstring_view rest(wide);
    while (!rest.empty()) {
        DWORD written = 0;
        if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0)
            return true; // Nowhere left to report a failing console.
        rest.remove_prefix(written);
    }
    return true;
}

// The first error of a write to standard output; 0 while none has failed.
DWORD stdoutError = 0;

// Every byte, or the system error of the write that failed.
DWORD WriteAll(DWORD which, std::string_view bytes) {
    if (bytes.empty()) return 0;
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) && WriteConsoleText(handle, bytes)) return 0;
    // A file or a pipe gets the UTF-8 bytes unchanged, whatever the code pages: what reads them knows one encoding.
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    return 0;
}

} // namespace

std::vector<std::string> ProgramArguments(int, char**) {
    // The C library's argv went through the ANSI code page, which cannot spell every name.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(rtl::Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::string SystemErrorText(int code) {
    // The program's own numbers, for the names Windows cannot hold and a source that changed while it
    // was copied: the system has no text for them.
    static constexpr std::pair<const int*, Msg> own[] = {{&rtl::ErrorNameTooLong, Msg::NameTooLong},
                                                         {&rtl::ErrorNameReserved, Msg::NameOfADevice},
                                                         {&rtl::ErrorNameTrailing, Msg::NameEndsInDotOrBlank},
                                                         {&rtl::ErrorNameCharacter, Msg::NameHoldsReservedCharacter},
                                                         {&rtl::ErrorSourceChanged, Msg::ChangedWhileCopied}};
    for (const auto& [number, text] : own)
        if (code == *number) return Text(text);
    // In the language of the command line's own texts where the system has its texts in it, else in
    // the system's own choice; the wide text, so that the cause reads right whatever the ANSI code page.
    std::wstring name = rtl::Widen(CurrentLanguage().empty() ? std::string("en-US") : CurrentLanguage());
    for (wchar_t& c : name)
        if (c == L'_') c = L'-';
    const LCID locale = LocaleNameToLCID(name.c_str(), 0);
    const DWORD chosen = locale != 0 ? LANGIDFROMLCID(locale) : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    wchar_t* text = nullptr;
    DWORD length = 0;
    for (const DWORD language : {chosen, static_cast<DWORD>(0)}) {
        length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, static_cast<DWORD>(code), language, reinterpret_cast<wchar_t*>(&text), 0,
                                nullptr);
        if (length != 0 && text != nullptr) break;
    }
    if (length == 0 || text == nullptr) return "system error " + std::to_string(code);
    std::string message = rtl::Narrow(std::wstring_view(text, length));
    LocalFree(text);
    // The system's texts end in CR LF (and some in a full stop before it): one line, as on POSIX.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

TextCharacter NextCharacter(std::string_view text) {
    return Utf8Character(text);
}

int CharacterColumns(char32_t c) {
    // The C library here knows no widths: the ranges a console draws wide (Hangul Jamo, CJK, Hangul
    // syllables, CJK compatibility, full-width forms but not half-width katakana, emoji).
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x1F680 && c <= 0x1F6FF) || (c >= 0x1F900 && c <= 0x1F9FF) ||
                      (c >= 0x1FA70 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

std::string_view CutMark() {
    return "\xE2\x80\xA6"; // U+2026, one column
}

// The console mode bit that makes a console act on terminal sequences (Windows 10 on; older consoles
// refuse it).
constexpr DWORD VirtualTerminalProcessing = 0x0004;

void PrepareStderrTerminal() {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode))
        SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | VirtualTerminalProcessing);
}

bool StderrIsTerminal() {
    // The line is redrawn with terminal sequences: only a console that acts on them gets one.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) && (mode & VirtualTerminalProcessing) != 0;
}

bool StdoutIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void WriteStderr(std::string_view bytes) {
    // Nowhere left to report a failing standard error.
    static_cast<void>(WriteAll(STD_ERROR_HANDLE, bytes));
}

void WriteStdout(std::string_view bytes) {
    // Once a write has failed, the output is incomplete whatever follows: nothing more is tried.
    if (stdoutError == 0) stdoutError = WriteAll(STD_OUTPUT_HANDLE, bytes);
}

int StdoutError() {
    return static_cast<int>(stdoutError);
}

bool ReaderGone(int error) {
    // A pipe whose reading end was closed: being closed, or closed already.
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE;
}

int ReaderGoneExitStatus() {
    return 1;
}

std::vector<std::string> MessageLanguages() {
    // Where a user sets the locale's variables (as gettext reads them here), they say; else the
    // language of the user's interface, as the system names it ("ja-JP" is ja_JP).
    std::vector<std::string> wanted;
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        const std::string_view entries(value);
        for (std::size_t at = 0; at <= entries.size();) {
            const std::size_t end = std::min(entries.find(':', at), entries.size());
            if (end > at) wanted.emplace_back(entries.substr(at, end - at));
            at = end + 1;
        }
        if (std::string_view(variable) != "LANGUAGE") return wanted;
    }
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) > 0) {
        std::string narrowed = rtl::Narrow(name);
        for (char& c : narrowed)
            if (c == '-') c = '_';
        wanted.push_back(narrowed);
    }
    return wanted;
}

void UseSystemTextsIn(const std::string&) {
    // SystemErrorText asks for the chosen language's text itself.
}

std::string ManualReference() {
    return Text(Msg::ReadmeBesideProgram);
}

std::string HelpDirectoryNotes() {
    return Text(Msg::HelpDirectoriesWindows);
}

void KeepBrokenPipesFromEnding() {
    // A write to a closed pipe fails with an error here; no signal ends the program.
}

void CatchInterrupts(const std::string& secondInterruptLine) {
    secondInterruptText = secondInterruptLine;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool InterruptRequested() {
    return interrupts.load() != 0;
}

int InterruptExitStatus() {
    // What a shell reports for a program ended by Ctrl-C.
    return 130;
}

} // namespace cli
