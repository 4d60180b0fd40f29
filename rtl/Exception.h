// The run-time library's exception family: each failure's fixed message, with its system cause and its template.
#pragma once

#include <exception>
#include <string>

namespace rtl {

/// The root of the family: an error that carries the message text fixed when it was created, and
/// the cause the system gave at the point where it was raised.
class Exception : public std::exception {
public:
    /// Creates the error with its message, kept byte for byte, and the system's cause (0 for none).
    explicit Exception(std::string message, int systemError = 0)
        : message_(std::move(message)), systemError_(systemError) {}

    /// Creates the error from a message template with one "%s": the message is the template with the
    /// path put in its place (FormatPath); the template's identifier and the path are kept beside it,
    /// so that a front end can word the same error in its own language.
    Exception(int templateId, const std::string& templateText, std::string path, int systemError = 0);

    /// The message text exactly as it was given.
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    /// The system error number of the call whose failure this is (errno's value on POSIX,
    /// GetLastError's on Windows), taken where the error was raised; 0 when no system call failed
    /// (a read-only source), or the program's own number for what the system has none for
    /// (ErrorSourceChanged, rtl/FileServices.h).
    int SystemError() const noexcept { return systemError_; }

    /// The identifier of the template the message was made from: a string-table identifier
    /// (ResStringId) or a module's own (FmxUtils::SCantMoveId); 0 for a message made otherwise.
    int TemplateId() const noexcept { return templateId_; }

    /// The path the template's "%s" was given; empty for a message made otherwise.
    const std::string& TemplatePath() const noexcept { return templatePath_; }

private:
    std::string message_;
    int systemError_ = 0;
    int templateId_ = 0;
    std::string templatePath_;
};

/// An error of a file stream or of a file routine.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

/// A file could not be opened for reading.
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

/// A file could not be created, or written to completion.
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

/// A file to be moved changed while it was copied or after (grown, cut, written): it stays, at
/// Source(), and the copy is taken back or stands beside it. The file services report it with the
/// path alone, as its message too; the file module words it and raises its own EFCantMove.
class ESourceChanged : public EStreamError {
public:
    /// The error for the file that stays at source; its cause is 0 when it changed, or the cause of
    /// the call that failed when it could not be removed (its directory may not be written).
    explicit ESourceChanged(const std::string& source, int systemError = 0) : EStreamError(source, systemError) {}

    /// The path of the file that stays.
    const std::string& Source() const noexcept { return Message(); }
};

/// The platform's input/output error: a directory or drive could not be entered.
class EInOutError : public Exception {
public:
    /// Creates the error for a system error number (its SystemError too), with the text of the
    /// string table for it.
    explicit EInOutError(int errorCode);

    /// The system error number that the failing call reported.
    int ErrorCode() const noexcept { return SystemError(); }
};

/// The stream error for a file that cannot be created, made from the string table's template for
/// the path, with the system's cause (0 for none).
EFCreateError CreateError(const std::string& path, int systemError);

/// The stream error for a file that cannot be opened, made likewise.
EFOpenError OpenError(const std::string& path, int systemError);

/// The template with its one "%s" replaced by the argument, inserted unchanged ("%" in it stays as it is).
std::string FormatPath(const std::string& templateText, const std::string& argument);

/// The text the error display shows for a message: "." appended unless the message is empty or
/// its last character, taken whole, does not compare greater than "." byte by byte.
std::string ErrorDisplayText(const std::string& message);

} // namespace rtl
