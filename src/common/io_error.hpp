#pragma once
// I/O failures carry a kind (callers decide by it) and a message (shown to users).
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velmoria {

enum class IoErrorKind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    WouldBlock,
    InvalidInput,
    InvalidData,
    Interrupted,
    UnexpectedEof,
    WriteZero,
    StorageFull,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    CrossesDevices,
    TimedOut,
    Unsupported,
    OutOfMemory,
    Other,
};

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string message;
    int code = 0;  // errno when the error came from the system, else 0

    // The user-cancelled form: kind Interrupted with the message "cancelled".
    bool is_cancelled() const { return kind == IoErrorKind::Interrupted && message == "cancelled"; }
    const std::string& text() const { return message; }
};

IoErrorKind io_error_kind_from_errno(int err);
// From errno (or an explicit code): the system's own text.
IoError io_error_from_errno(int err);
IoError last_io_error();
IoError io_error(IoErrorKind kind, std::string message);
IoError cancelled_error();
std::string_view io_error_kind_name(IoErrorKind kind);

template <typename T>
using IoResult = Result<T, IoError>;
using IoStatus = Result<Unit, IoError>;

}  // namespace velmoria
