// Passwords kept for a while in the kernel's key retention service, so that
// a file manager, which runs vexa once per file, asks once for an archive:
// a "user" key in the session keyring (the user's own where the process
// has none), which no other user's process can read, named for the
// archive's identity, so that a changed archive asks again.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "secret.hpp"

// Device, inode, size and modification time.
std::string archive_identity(const struct stat& archive);

// How long a kept password lasts, renewed on each use: the seconds of
// VEXA_PASSWORD_TIMEOUT, 10 minutes without it; 0 keeps nothing.
unsigned password_timeout();

// The password kept for `identity`, its time renewed; false where none is,
// or where the key is not of vexa's making, or keys cannot be used (no
// keyring, a container's seccomp).
bool kept_password(const std::string& identity, secret& password);
void keep_password(const std::string& identity, std::string_view password);
void forget_password(const std::string& identity);
