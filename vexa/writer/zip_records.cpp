/*
 * Builds ZIP records as byte strings, with no file access, so the caller decides where each one
 * lies. A new member's local and central headers draw on the same description and data, through
 * common_fields and put_shared_fields, so that they agree. Values too large for their 32-bit
 * fields are replaced there by a marker and written in full in a ZIP64 field. A kept member's
 * central header is instead patched in a copy, and the end records close the archive.
 */
#include "zip_records.hpp"

#include <algorithm>

#include "vexa/zip/zip_fields.hpp"

namespace {

// The version of this writer, beside its system in "version made by".
constexpr std::uint16_t version_made = newest_version;

constexpr std::uint16_t extended_timestamp_id = 0x5455;
constexpr std::uint8_t modification_time_given = 0x01;
constexpr std::size_t longest_extra = 0xffff;

// With the modification time alone given, this field has the same form in a local and a central
// header, so one builder serves both. Its data is five bytes: the flags byte and four of time.
std::string extended_timestamp(time_t time) {
  std::string field;
  put_little_endian(field, extended_timestamp_id, 2);
  put_little_endian(field, 5, 2);
  field.push_back(static_cast<char>(modification_time_given));
  put_little_endian(field, static_cast<std::uint64_t>(time), 4);
  return field;
}

std::string zip64_field(std::initializer_list<std::uint64_t> values) {
  std::string field;
  put_little_endian(field, zip64_field_id, 2);
  put_little_endian(field, 8 * values.size(), 2);
  for (const std::uint64_t value : values) put_little_endian(field, value, 8);
  return field;
}

std::string common_fields(const member_description& description) {
  std::string fields;
  if (description.timestamp_field) fields += extended_timestamp(description.time);
  fields += description.name_fields;
  return fields;
}

// A value equal to the marker needs ZIP64 too, since a reader takes the marker to mean that the
// value lies elsewhere; hence `>=` in the tests against it.
std::uint32_t marked(std::uint64_t value) { return static_cast<std::uint32_t>(std::min(value, zip64_marker)); }

// What both headers say alike, from the version needed to the CRC.
void put_shared_fields(std::string& header, const member_description& description, const member_data& data,
                       bool zip64) {
  const dos_time dos = dos_time_of(description.time);
  put_little_endian(header, zip64 ? version_needed_zip64 : version_needed, 2);
  put_little_endian(header, description.flags, 2);
  put_little_endian(header, data.method, 2);
  put_little_endian(header, dos.time, 2);
  put_little_endian(header, dos.date, 2);
  put_little_endian(header, data.crc, 4);
}

}  // namespace

std::string local_header(const member_description& description, const member_data& data) {
  // Decided by the uncompressed size alone, as the compressed size may not be known yet. A local
  // ZIP64 field holds both sizes, so both 32-bit fields are marked: 5 GiB deflated to 1 GiB still
  // gives 16 bytes of data.
  const bool zip64 = needs_zip64_sizes(data.size);
  std::string extra = zip64 ? zip64_field({data.size, data.compressed_size}) : std::string();
  extra += common_fields(description);
  extra += data.encryption_field;
  std::string header;
  header.reserve(local_header_size + description.name.size() + extra.size());
  put_little_endian(header, local_header_signature, 4);
  put_shared_fields(header, description, data, zip64);
  put_little_endian(header, zip64 ? zip64_marker : data.compressed_size, 4);
  put_little_endian(header, zip64 ? zip64_marker : data.size, 4);
  put_little_endian(header, description.name.size(), 2);
  put_little_endian(header, extra.size(), 2);
  header += description.name;
  header += extra;
  return header;
}

std::optional<std::string> central_header(const member_description& description, const member_data& data,
                                          std::uint64_t offset) {
  // Unlike the local header's, this field holds just the values that overflow, in this fixed
  // order, which readers rely on to tell them apart. A 10-byte member at offset 5 GiB gets 8 bytes
  // of data, the offset alone, and needs the ZIP64 version here though its local header does not.
  std::string zip64;
  for (const std::uint64_t value : {data.size, data.compressed_size, offset}) {
    if (value >= zip64_marker) put_little_endian(zip64, value, 8);
  }
  std::string extra;
  if (!zip64.empty()) {
    put_little_endian(extra, zip64_field_id, 2);
    put_little_endian(extra, zip64.size(), 2);
    extra += zip64;
  }
  extra += common_fields(description);
  extra += data.encryption_field;
  if (extra.size() > longest_extra) return std::nullopt;
  std::string header;
  put_little_endian(header, central_header_signature, 4);
  put_little_endian(header, static_cast<std::uint64_t>(description.host) << 8 | version_made, 2);
  put_shared_fields(header, description, data, !zip64.empty() || needs_zip64_sizes(data.size));
  put_little_endian(header, marked(data.compressed_size), 4);
  put_little_endian(header, marked(data.size), 4);
  put_little_endian(header, description.name.size(), 2);
  put_little_endian(header, extra.size(), 2);
  put_little_endian(header, description.comment.size(), 2);
  put_little_endian(header, 0, 2);  // the disk it begins on
  put_little_endian(header, 0, 2);  // internal attributes
  put_little_endian(header, description.external_attributes, 4);
  put_little_endian(header, marked(offset), 4);
  header += description.name;
  header += extra;
  header += description.comment;
  return header;
}

namespace {

// Overwrites `width` bytes, lowest first, without changing the length; the caller ensures that
// they lie within `bytes`.
void put_at(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i, value >>= 8) bytes[at + i] = static_cast<char>(value & 0xff);
}

struct zip64_location {
  std::size_t field_at;  // where the field's ID lies, in the extra field
  std::size_t size;      // of its data
};

std::optional<zip64_location> find_zip64_field(std::string_view extra) {
  std::optional<zip64_location> found;
  for_each_extra_field(extra, [&](std::uint16_t id, std::size_t at, std::string_view data) {
    if (!found && id == zip64_field_id) found = zip64_location{at, data.size()};
  });
  return found;
}

}  // namespace

std::optional<std::string> relocated_record(std::string_view record, std::uint64_t offset) {
  std::string moved(record);
  // An offset already in the ZIP64 field stays there even when the new one is small: moved from 5
  // GiB to 100, the field gets 100 and the marker remains.
  const bool offset_in_field = little_endian(record, central_offset_at, 4) == zip64_marker;
  if (!offset_in_field && offset < zip64_marker) {
    put_at(moved, central_offset_at, offset, 4);
    return moved;
  }
  const auto name_size = static_cast<std::size_t>(little_endian(record, central_name_size_at, 2));
  const auto extra_size = static_cast<std::size_t>(little_endian(record, central_extra_size_at, 2));
  const std::size_t extra_at = central_header_size + name_size;
  const std::optional<zip64_location> field = find_zip64_field(record.substr(extra_at, extra_size));
  // The offset's place within the field's data, after whichever sizes are held there: 16 where
  // both are, 0 where neither is.
  const std::size_t offset_at = zip64_position(record, central_offset_at);
  if (offset_in_field) {
    // The added 4 below skips the field's ID and size, 2 bytes each.
    if (!field || field->size < offset_at + 8) return std::nullopt;
    put_at(moved, extra_at + field->field_at + 4 + offset_at, offset, 8);
    return moved;
  }
  std::string value;
  put_little_endian(value, offset, 8);
  std::size_t grown = 8;
  if (field) {
    if (field->size < offset_at) return std::nullopt;
    const std::size_t at = extra_at + field->field_at;
    // This 2-byte size may wrap for a huge field, but the extra field around it is then too long
    // as well, and the check below discards the copy.
    put_at(moved, at + 2, field->size + 8, 2);
    // Inserted rather than appended, so that data after the offset's place, such as a disk number,
    // keeps its order.
    moved.insert(at + 4 + offset_at, value);
  } else {
    // A new field goes in front of the others: 4 bytes of ID and size and 8 of offset, so an extra
    // field of 9 bytes grows to 21.
    moved.insert(extra_at, zip64_field({offset}));
    grown = 12;
  }
  if (extra_size + grown > longest_extra) return std::nullopt;
  // Both of these fields lie before the extra field, so the insertion has not shifted them.
  put_at(moved, central_extra_size_at, extra_size + grown, 2);
  put_at(moved, central_offset_at, zip64_marker, 4);
  return moved;
}

std::string end_records(std::uint64_t entries, std::uint64_t size, std::uint64_t offset, std::string_view comment) {
  // The record written below is 56 bytes, of which this counts 44.
  constexpr std::uint64_t zip64_end_rest = zip64_end_size - 12;  // less the signature and this size
  std::string records;
  if (entries >= zip64_count_marker || size >= zip64_marker || offset >= zip64_marker) {
    put_little_endian(records, zip64_end_signature, 4);
    put_little_endian(records, zip64_end_rest, 8);
    put_little_endian(records, static_cast<std::uint64_t>(unix_host) << 8 | version_made, 2);
    put_little_endian(records, version_needed_zip64, 2);
    put_little_endian(records, 0, 4);  // this disk
    put_little_endian(records, 0, 4);  // the directory's disk
    put_little_endian(records, entries, 8);
    put_little_endian(records, entries, 8);
    put_little_endian(records, size, 8);
    put_little_endian(records, offset, 8);
    put_little_endian(records, zip64_locator_signature, 4);
    put_little_endian(records, 0, 4);              // the disk of the ZIP64 end record
    // Right only where these records directly follow the directory: one of 200 bytes at 1000 puts
    // the ZIP64 end record at 1200.
    put_little_endian(records, offset + size, 8);  // where it lies
    put_little_endian(records, 1, 4);              // disks in all
  }
  put_little_endian(records, end_signature, 4);
  put_little_endian(records, 0, 4);  // disk numbers
  // Capped to the marker, as 70000 entries would otherwise be cut to a wrong 16-bit count; the
  // true one is in the ZIP64 record.
  put_little_endian(records, std::min(entries, zip64_count_marker), 2);
  put_little_endian(records, std::min(entries, zip64_count_marker), 2);
  put_little_endian(records, marked(size), 4);
  put_little_endian(records, marked(offset), 4);
  put_little_endian(records, comment.size(), 2);
  records += comment;
  return records;
}
