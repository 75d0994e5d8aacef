// The member that copyout asks the decoder for, by the offset of its
// central header: whatever name it has, whichever others share it, the
// bytes are that entry's.
#pragma once

#include <cstdint>
#include <string_view>

// Writes the bytes of the member whose central header lies at `header_at`
// in the archive open on `archive_fd` to `out`; a decoder_status.
int decode_entry_at(int archive_fd, std::uint64_t header_at, int out);

// The same for an encrypted member, with the password kept for the archive
// or asked for through the askpass program under a prompt that names
// `archive_name`; wrong_password where none is given or none opens it.
// A password is kept only where the member proves it.
int decode_entry_with_password(int archive_fd, std::uint64_t header_at, std::string_view archive_name, int out);

// The same with the password that `password_from` gives, up to its first
// LF: how the writer proves a password by a member decoded whole, without
// linking every method's library.
int decode_entry_with_given_password(int archive_fd, std::uint64_t header_at, int password_from, int out);
