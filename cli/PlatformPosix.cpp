// The command line's operating-system services on POSIX: its arguments, UTF-8 text, the terminal, interrupts.
#include "cli/Platform.h"
#include "cli/Utf8Text.h"

#include "cli/Catalogue.h"

#include "rtl/PosixCalls.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <cwchar>
#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

namespace {

// The first error of a write to standard output; 0 while none has failed.
int stdoutError = 0;

// The locale the system's error texts are taken in; null until UseSystemTextsIn.
locale_t systemTexts = static_cast<locale_t>(0);

volatile std::sig_atomic_t caughtSignal = 0;

// The line a second interrupt writes before it ends the program, made before any interrupt can come.
std::string secondInterruptText;

void OnInterrupt(int signal) {
    if (caughtSignal == 0) {
        caughtSignal = signal;
        return;
    }
    // A second interrupt ends the program at once, as the signal does by default, once it has said so.
    static_cast<void>(::write(STDERR_FILENO, secondInterruptText.data(), secondInterruptText.size()));
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string SystemErrorText(int code) {
    // The program's own number for a source that changed while it was copied: no errno says it.
    if (code == rtl::ErrorSourceChanged) return Text(Msg::ChangedWhileCopied);
    // In the run's language (UseSystemTextsIn), never in another the locale would give.
    if (systemTexts != static_cast<locale_t>(0)) return ::strerror_l(code, systemTexts);
    return std::strerror(code);
}

TextCharacter NextCharacter(std::string_view text) {
    return Utf8Character(text);
}

int CharacterColumns(char32_t c) {
    if (c < 0x7F) return 1;
    // The C library's width in UTF-8, the encoding of every text here, whatever the locale's character
    // type; a character it does not know takes one column, as terminals draw it.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    const locale_t before = utf8 != static_cast<locale_t>(0) ? ::uselocale(utf8) : static_cast<locale_t>(0);
    const int columns = ::wcwidth(static_cast<wchar_t>(c));
    if (before != static_cast<locale_t>(0)) ::uselocale(before);
    return columns < 0 ? 1 : columns;
}

std::string_view CutMark() {
    return "\xE2\x80\xA6"; // U+2026, one column
}

void PrepareStderrTerminal() {
    // A terminal here takes the sequences as it is.
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

int TerminalColumns() {
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void WriteStderr(std::string_view bytes) {
    // Nowhere left to report a failing standard error.
    static_cast<void>(rtl::WriteAll(STDERR_FILENO, bytes));
}

void WriteStdout(std::string_view bytes) {
    // Once a write has failed, the output is incomplete whatever follows: nothing more is tried.
    if (stdoutError == 0) stdoutError = rtl::WriteAll(STDOUT_FILENO, bytes);
}

int StdoutError() {
    return stdoutError;
}

bool ReaderGone(int error) {
    return error == EPIPE;
}

int ReaderGoneExitStatus() {
    // What a shell reports for a writer that the closed pipe ended, as it would have without the
    // signal kept away.
    return 128 + SIGPIPE;
}

std::vector<std::string> MessageLanguages() {
    // The locale as it loaded: a locale the variables name that is not installed stays C, and so
    // speaks English, as the C library's own texts do then.
    const char* loaded = std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    // Every text the program writes is UTF-8: so are the system's texts and the widths of characters,
    // whatever character type the locale has.
    if (std::string_view(::nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
    const std::string messages = loaded != nullptr ? loaded : "C";
    if (messages == "C" || messages == "POSIX") return {};
    std::vector<std::string> wanted;
    // gettext's LANGUAGE: a list of languages, each before the locale's own.
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
        const std::string_view entries(list);
        for (std::size_t at = 0; at <= entries.size();) {
            const std::size_t end = std::min(entries.find(':', at), entries.size());
            if (end > at) wanted.emplace_back(entries.substr(at, end - at));
            at = end + 1;
        }
    }
    wanted.push_back(messages);
    return wanted;
}

void UseSystemTextsIn(const std::string& language) {
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) return;
    if (language.empty()) {
        // English: the C library's texts as written.
        systemTexts = utf8;
        return;
    }
    // The C library finds its texts by LANGUAGE first: set to the run's language alone, so that its
    // texts are in that language or in none other than English. The locale of messages is the one
    // that loaded (LANGUAGE counts only where it is not C).
    ::setenv("LANGUAGE", language.c_str(), 1);
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    const locale_t chosen = ::newlocale(LC_MESSAGES_MASK, messages != nullptr ? messages : "C", utf8);
    systemTexts = chosen != static_cast<locale_t>(0) ? chosen : utf8;
}

std::string ManualReference() {
    return "man zorvant-flatten";
}

std::string HelpDirectoryNotes() {
    return Text(Msg::HelpDirectoriesPosix);
}

void KeepBrokenPipesFromEnding() {
    // A closed pipe must end the run between two entries, never in the middle of a move.
    ::signal(SIGPIPE, SIG_IGN);
}

void CatchInterrupts(const std::string& secondInterruptLine) {
    secondInterruptText = secondInterruptLine;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // The flag is read between entries, so the engine's calls are restarted rather than failing with
    // EINTR. A second interrupt ends the program at once, for a user who does not want to wait for
    // the file being moved to finish; blocked while the handler runs, so that a third waits for it.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the caller chose to ignore (nohup, a background job of a script) stays ignored.
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

bool InterruptRequested() {
    return caughtSignal != 0;
}

int InterruptExitStatus() {
    return 128 + static_cast<int>(caughtSignal);
}

} // namespace cli
