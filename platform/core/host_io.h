// Host file helpers that the core's files and profile share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "win/types.h"

namespace win::host {

// Writes size bytes to fd at offset, or at the file position when offset is negative, going on
// after interrupted and partial writes. The bytes written: fewer than size when the file took no
// more (errno then tells why).
std::size_t WriteAll(int fd, const void* data, std::size_t size, std::int64_t offset = -1);

// Reserves disk space for length bytes of fd from offset on, leaving the file's length as it is.
// 0, or the error: ENOSPC or EDQUOT when the disk has no room (also when the backend's
// reservation fault says so), another when the file system cannot reserve.
int ReserveSpace(int fd, std::int64_t offset, std::int64_t length);

// The replacement of the file at path, made as win::CreateResult makes a result but without the
// backend's fault hooks: a handle to end with win::CloseResult, or HFILE_ERROR with the host's
// error in *error. Its content may be written straight to its descriptor, and then
// WrittenThrough tells how far.
HFILE CreateReplacement(const std::string& path, int* error);
int DescriptorOf(HFILE file);
void WrittenThrough(HFILE file, std::int64_t length);
// The DOS code for the host's error err on path, the error kept for win::SystemErrorText.
WORD FailureOf(int err, const std::string& path);

}  // namespace win::host
