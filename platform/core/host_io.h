// Host file helpers that the core's files and profile share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win::host {

// Writes size bytes to fd at offset, or at the file position when offset is negative, going on
// after interrupted and partial writes. The bytes written: fewer than size when the file took no
// more (errno then tells why).
std::size_t WriteAll(int fd, const void* data, std::size_t size, std::int64_t offset = -1);

// Reserves disk space for length bytes of fd from offset on, leaving the file's length as it is.
// 0, or the error: ENOSPC or EDQUOT when the disk has no room (also when the backend's
// reservation fault says so), another when the file system cannot reserve.
int ReserveSpace(int fd, std::int64_t offset, std::int64_t length);

}  // namespace win::host
