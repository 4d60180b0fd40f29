// What the command line asks of the operating system beyond the file services: its arguments, the text
// encoding of names and messages, the console, interrupts.
#pragma once

#include "rtl/AppendFile.h"
#include "rtl/DirectoryEntries.h"
#include "rtl/FileClock.h"
#include "rtl/FileIdentity.h"
#include "rtl/FileServices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The file services' operations beyond the engine's moves, which the command line uses as its own.
using rtl::AppendFile;
using rtl::DirectoryWritable;
using rtl::FileClockMoment;
using rtl::FileIdentity;
using rtl::FreeBytes;
using rtl::IdentityOf;
using rtl::MayGiveAnyOwner;
using rtl::OwnedBySelf;
using rtl::OwnersOnlyTakeOut;
using rtl::PathKind;
using rtl::ReadLinkTarget;
using rtl::ResolveLinks;
using rtl::Resolves;
using rtl::UtcTimeNow;

/// The program's arguments after its name, in the encoding of the engine's paths (UTF-8): argv as it
/// stands on POSIX; on Windows the UTF-16 command line's, so that no name goes through the ANSI code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);

/// The system's own text for its error number (errno's on POSIX, GetLastError's on Windows), in UTF-8,
/// without a line end.
std::string SystemErrorText(int code);

/// One character of a name or message as the system's text encoding forms it.
struct TextCharacter {
    std::size_t length; ///< bytes it takes, at least 1: a byte that forms no character stands alone
    bool printable;     ///< false for a control character and for a byte that forms no character
    int columns;        ///< columns it takes on a terminal
};

/// The character at the front of text (which is not empty), in the system's text encoding.
TextCharacter NextCharacter(std::string_view text);

/// Columns a terminal gives the printable character (0 for one that combines with the one before).
int CharacterColumns(char32_t c);

/// The mark that ends a line cut to the terminal's width, in the system's text encoding.
std::string_view CutMark();

/// Readies standard error for the terminal sequences a progress line is redrawn with: a Windows
/// console gets their processing switched on; nothing changes elsewhere or for a file or a pipe.
void PrepareStderrTerminal();

/// True when standard error is a terminal that takes terminal sequences (a Windows console once
/// PrepareStderrTerminal switched them on); only asks.
bool StderrIsTerminal();

/// True when standard output is a terminal.
bool StdoutIsTerminal();

/// The width of the terminal on standard error in columns; 0 when it cannot be told.
int TerminalColumns();

/// Writes the UTF-8 text to standard error (or output), retrying short writes: unchanged bytes to a file
/// or a pipe, the same characters to a console (through the wide call on Windows, whatever its code page).
/// Once a write to standard output has failed, nothing more is written there and StdoutError tells why.
void WriteStderr(std::string_view bytes);
void WriteStdout(std::string_view bytes);

/// The system error of the first write to standard output that failed; 0 while none has.
int StdoutError();

/// True when the error says that standard output's reader has gone (a pipe that `head` closed).
bool ReaderGone(int error);

/// The exit status of a program that ends because its output's reader has gone.
int ReaderGoneExitStatus();

/// The languages the user asks texts in, the most wanted first, as gettext reads them: on POSIX the
/// locale of messages that loaded, after the entries of LANGUAGE unless that locale is C (none for
/// C); on Windows the locale variables (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), then the language of
/// the user's interface. Readies the character type of every text, UTF-8, on the way.
std::vector<std::string> MessageLanguages();

/// Makes the system's error texts (SystemErrorText) be in the language given ("" for English), as
/// far as the system has them in it, and in UTF-8.
void UseSystemTextsIn(const std::string& language);

/// Where the program's full documentation is to be read, as a user of the platform looks for it.
std::string ManualReference();

/// The help's paragraph on the directories the walk moves whole, as this system marks them.
std::string HelpDirectoryNotes();

/// Makes a write to a pipe whose reader has gone fail with an error, rather than end the program.
void KeepBrokenPipesFromEnding();

/// Makes the first interrupt (Ctrl-C, termination request) only set a flag; a second one ends the
/// program at once, as usual, after writing the line given (which says what that leaves behind).
void CatchInterrupts(const std::string& secondInterruptLine);

/// True once an interrupt has been caught.
bool InterruptRequested();

/// The exit status a shell reports for a process ended by the interrupt that was caught.
int InterruptExitStatus();

} // namespace cli
