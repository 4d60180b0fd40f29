// The run-time library's exception family: every failure the program reports carries one fixed message.
#pragma once

#include <exception>
#include <string>

namespace rtl {

/// The root of the family: an error that carries the message text fixed when it was created.
class Exception : public std::exception {
public:
    /// Creates the error with its message; the text is kept byte for byte.
    explicit Exception(std::string message) : message_(std::move(message)) {}

    /// The message text exactly as it was given.
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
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
    /// The error for the file that stays at source.
    explicit ESourceChanged(const std::string& source) : EStreamError(source) {}

    /// The path of the file that stays.
    const std::string& Source() const noexcept { return Message(); }
};

/// The platform's input/output error: a directory or drive could not be entered.
class EInOutError : public Exception {
public:
    /// Creates the error for a system error number, with the text of the string table for it.
    explicit EInOutError(int errorCode);

    /// The system error number that the failing call reported.
    int ErrorCode() const noexcept { return errorCode_; }

private:
    int errorCode_;
};

/// The template with its one "%s" replaced by the argument, inserted unchanged ("%" in it stays as it is).
std::string FormatPath(const std::string& templateText, const std::string& argument);

/// The text the error display shows for a message: "." appended unless the message is empty or
/// its last character, taken whole, does not compare greater than "." byte by byte.
std::string ErrorDisplayText(const std::string& message);

} // namespace rtl
