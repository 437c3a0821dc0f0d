/*
 * Builds IoError values from errno codes or from a kind and message given by the program, and
 * names the kinds as text. System errors run through one path: the code is mapped to a kind, and
 * strerror supplies the message. Errors made by the program carry code 0, which tells them apart
 * from system ones.
 */
#include "common/io_error.hpp"

#include <cerrno>
#include <cstring>

namespace velmoria {

// Several codes may share one kind, as EACCES and EPERM do, so the kind cannot be turned back into
// errno; IoError keeps the code for that.
IoErrorKind io_error_kind_from_errno(int err) {
    switch (err) {
        case ENOENT: return IoErrorKind::NotFound;
        case EACCES:
        case EPERM: return IoErrorKind::PermissionDenied;
        case EEXIST: return IoErrorKind::AlreadyExists;
        case EAGAIN: return IoErrorKind::WouldBlock;
        case EINVAL: return IoErrorKind::InvalidInput;
        case EINTR: return IoErrorKind::Interrupted;
        case ENOSPC:
        case EDQUOT: return IoErrorKind::StorageFull;
        case ENOTDIR: return IoErrorKind::NotADirectory;
        case EISDIR: return IoErrorKind::IsADirectory;
        case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
        case EXDEV: return IoErrorKind::CrossesDevices;
        case ETIMEDOUT: return IoErrorKind::TimedOut;
        case ENOSYS:
        case EOPNOTSUPP: return IoErrorKind::Unsupported;
        case ENOMEM: return IoErrorKind::OutOfMemory;
        default: return IoErrorKind::Other;
    }
}

IoError io_error_from_errno(int err) {
    return IoError{io_error_kind_from_errno(err), std::strerror(err), err};
}

// Call this straight after the failing call, since a later library call may overwrite errno.
IoError last_io_error() { return io_error_from_errno(errno); }

IoError io_error(IoErrorKind kind, std::string message) { return IoError{kind, std::move(message), 0}; }

// IoError::is_cancelled compares this exact message, so the two must change together. An EINTR
// from the system has the same kind but the system's text, and so does not count as cancelled.
IoError cancelled_error() { return IoError{IoErrorKind::Interrupted, "cancelled", 0}; }

std::string_view io_error_kind_name(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::NotFound: return "NotFound";
        case IoErrorKind::PermissionDenied: return "PermissionDenied";
        case IoErrorKind::AlreadyExists: return "AlreadyExists";
        case IoErrorKind::WouldBlock: return "WouldBlock";
        case IoErrorKind::InvalidInput: return "InvalidInput";
        case IoErrorKind::InvalidData: return "InvalidData";
        case IoErrorKind::Interrupted: return "Interrupted";
        case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
        case IoErrorKind::WriteZero: return "WriteZero";
        case IoErrorKind::StorageFull: return "StorageFull";
        case IoErrorKind::NotADirectory: return "NotADirectory";
        case IoErrorKind::IsADirectory: return "IsADirectory";
        case IoErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
        case IoErrorKind::CrossesDevices: return "CrossesDevices";
        case IoErrorKind::TimedOut: return "TimedOut";
        case IoErrorKind::Unsupported: return "Unsupported";
        case IoErrorKind::OutOfMemory: return "OutOfMemory";
        case IoErrorKind::Other: return "Other";
    }
    // Reached just for a value outside the enumerators.
    return "Other";
}

}  // namespace velmoria
