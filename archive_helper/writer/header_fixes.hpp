// What libzip cannot be made to write, put right in the new archive's
// headers once it has written them, in place: no size and no offset
// changes.
//
// libzip reads a member's Unicode Path and Unicode Comment fields (0x7075,
// 0x6375) as its own: it replaces the stored name with the field's, and
// drops the fields as it writes the member again, so that a write would
// turn every such member's name into flagged UTF-8, which unzip 6.0 then
// shows as mojibake. So libzip reads such a field under a stand-in ID
// that it keeps as it finds it, and the real ID goes back afterwards.
//
// libzip also refuses a new name that a stored name, read as code page
// 437, spells ("über.txt" beside a stored \x81ber.txt, which the listing
// may show as Бber.txt), whatever encoding it is told. Such a member is
// added under a stand-in name of ASCII, as long as the name, and its name
// and UTF-8 flag go on afterwards.
#pragma once

#include <zip.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct field_id_at {
  std::uint64_t at;  // where in the file the field's 2-byte ID lies
  std::uint16_t id;  // the ID that libzip is to see there
};

struct header_fixes {
  std::vector<field_id_at> disguised;  // ordered by `at`
  std::uint16_t name_stand_in = 0;
  std::uint16_t comment_stand_in = 0;
  // The member added last under a stand-in name, and its real name.
  std::string added_stand_in;
  std::string added_name;
};

// Whether `id` is one of the stand-ins.
bool is_stand_in(const header_fixes& fixes, std::uint16_t id);

// Finds the fields to disguise in the archive `archive_fd` and IDs that
// no header of theirs holds to stand in for them; false where the
// archive's headers cannot be read.
bool plan_header_fixes(int archive_fd, std::uint64_t archive_size, header_fixes& fixes);

// Puts the stand-in IDs into `bytes`, read from `at` in the archive.
void disguise_fields(const header_fixes& fixes, std::uint64_t at, char* bytes, std::size_t size);

// Puts the real IDs back, and the real name of a member added under a
// stand-in, in the new archive `work_fd` as libzip wrote it; false where
// that fails.
bool restore_headers(int work_fd, std::uint64_t work_size, const header_fixes& fixes);

// Adds a member `name` through `add` (zip_file_add or zip_dir_add with the
// name and flags it is given), under a stand-in where libzip refuses the
// name as a stored one's. Returns the new member's index, or -1.
zip_int64_t add_under_name(zip_t* zip, std::string_view name, header_fixes& fixes,
                           const std::function<zip_int64_t(const char*, zip_flags_t)>& add);
