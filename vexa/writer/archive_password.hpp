// Encrypted archives: a new member goes into one whose file members are all
// encrypted the way they are, under their password, so that a file the
// user believes encrypted never lands there in the clear.
#pragma once

#include <sys/stat.h>

#include <string_view>

#include "vexa/passwords/secret.hpp"
#include "vexa/zip/archive_table.hpp"

enum class archive_encryption {
  none,        // no file member is encrypted, or only some are: new ones are not
  zip_crypto,  // every file member is, by ZipCrypto
  aes,         // every file member is, and one at least by WinZip's AES
};
archive_encryption encryption_of(const archive_table& table);

enum class password_check {
  refused,   // none was given, or none opened the member, after three askings
  proven,    // a member decoded whole with it: it may be kept
  unproven,  // no member can prove it (every one is empty): the check byte alone passed
  failed,    // the decoder that proves it could not be run, or a signal ended it: nothing is known
};

// The archive's password, kept for it (password_keyring.hpp) or asked for
// (askpass.hpp) under a prompt that names `archive_name`, checked against
// the member that proves it best, so that a typo cannot make an archive of
// two passwords.
password_check archive_password(const archive_table& table, int archive_fd, const struct stat& archive,
                                std::string_view archive_name, secret& password);
