/*
 * Keeps archive passwords in the Linux kernel's keyrings for a limited time, each under a
 * description built from the archive's identity. Keeping, finding and forgetting must agree on
 * that description and on the keyring, or a kept password is not found again. A lookup that fails
 * gives false, as if nothing had been kept.
 */
#include "password_keyring.hpp"

#include <keyutils.h>
#include <string.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// A key's payload begins so: one that another program left under the name
// is not taken for a password.
constexpr std::string_view payload_tag = "vexa password 1\n";
constexpr unsigned default_timeout = 600;

std::string description(const std::string& identity) { return "vexa:" + identity; }

key_serial_t keyring() {
  // The 0 asks not to create a session keyring; without one, the user's keyring serves.
  const key_serial_t session = keyctl_get_keyring_ID(KEY_SPEC_SESSION_KEYRING, 0);
  return session >= 0 ? session : KEY_SPEC_USER_KEYRING;
}

key_serial_t find_key(const std::string& identity) {
  const long found = keyctl_search(keyring(), "user", description(identity).c_str(), 0);
  return found < 0 ? -1 : static_cast<key_serial_t>(found);
}

}  // namespace

std::string archive_identity(const struct stat& archive) {
  // With size and modification time in it, a rewritten archive gets a new identity, and its old
  // password is not found for it.
  return std::to_string(archive.st_dev) + ":" + std::to_string(archive.st_ino) + ":" + std::to_string(archive.st_size) +
         ":" + std::to_string(archive.st_mtim.tv_sec) + "." + std::to_string(archive.st_mtim.tv_nsec);
}

unsigned password_timeout() {
  const char* setting = std::getenv("VEXA_PASSWORD_TIMEOUT");
  if (setting == nullptr || *setting == '\0') return default_timeout;
  unsigned seconds = 0;
  const std::string_view text(setting);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole text must be a number: "90s" and "-1" both give 600 seconds, while "0" turns keeping
  // off.
  return error == std::errc() && end == text.data() + text.size() ? seconds : default_timeout;
}

bool kept_password(const std::string& identity, secret& password) {
  const unsigned timeout = password_timeout();
  if (timeout == 0 || password.empty_room()) return false;
  const key_serial_t key = find_key(identity);
  if (key < 0) return false;
  secret payload;
  if (payload.empty_room()) return false;
  const long size = keyctl_read(key, payload.data(), longest_password + payload_tag.size());
  // keyctl_read returns the payload's full size even where the buffer is smaller, so a longer one
  // must be refused before `held` views it.
  if (size < 0 || static_cast<std::size_t>(size) > longest_password + payload_tag.size()) return false;
  const std::string_view held(payload.data(), static_cast<std::size_t>(size));
  if (!held.starts_with(payload_tag)) return false;
  password.assign(held.substr(payload_tag.size()));
  // Each use starts the time anew.
  keyctl_set_timeout(key, timeout);
  return true;
}

void keep_password(const std::string& identity, std::string_view password) {
  const unsigned timeout = password_timeout();
  if (timeout == 0) return;
  secret payload;
  if (payload.empty_room() || password.size() > longest_password) return;
  std::memcpy(payload.data(), payload_tag.data(), payload_tag.size());
  std::memcpy(payload.data() + payload_tag.size(), password.data(), password.size());
  const key_serial_t key =
      add_key("user", description(identity).c_str(), payload.data(), payload_tag.size() + password.size(), keyring());
  if (key < 0) return;
  // The user's processes that do not possess the key may see it but not read it; SETATTR lets
  // kept_password renew the timeout.
  keyctl_setperm(key, KEY_POS_VIEW | KEY_POS_READ | KEY_POS_WRITE | KEY_POS_SEARCH | KEY_POS_SETATTR | KEY_USR_VIEW);
  keyctl_set_timeout(key, timeout);
}

void forget_password(const std::string& identity) {
  // The timeout setting is not asked, so a key kept earlier can go even after keeping is turned
  // off.
  const key_serial_t key = find_key(identity);
  if (key >= 0) keyctl_invalidate(key);
}
