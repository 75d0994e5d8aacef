#include "entry_decoding.hpp"

#include <optional>
#include <string_view>

#include "decoder_handoff.hpp"
#include "vexa/status.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

// The methods the decoder reads, under AES too. One of them that it cannot
// decode is damaged, as a deflated member whose CRC fails is to unzip.
bool decoder_reads(std::uint16_t method) { return decoded_by_entry(method) || method == aes_method; }

int status_of_decoder(const child_outcome& outcome, std::uint16_t method) {
  if (outcome.how != child_outcome::end::exited) return status_of(outcome);
  switch (outcome.code) {
    case decoder_status::decoded:
      return status::success;
    case decoder_status::disk_full:
      return unzip_status::disk_full;
    case decoder_status::write_failed:
      return status::failure;
    case decoder_status::undecodable:
      return decoder_reads(method) ? unzip_status::damaged : unzip_status::unsupported;
    case decoder_status::wrong_password:
      return unzip_status::bad_password;
    case decoder_status::unsupported_method:
    default:
      return unzip_status::unsupported;
  }
}

extraction run_decoder(const copyout_request& request, const name_holders& member,
                       std::optional<std::string_view> password_for) {
  const decoder_task task{
      .archive = request.archive.text, .header_at = member.first.header_at, .password_for = password_for};
  child_process decoder =
      start_decoder(task, {.standard_output = request.dest.fd.get(), .passed_fd = request.archive.inherited_fd()});
  extraction done;
  done.holders = member;
  done.status = status_of_decoder(decoder.wait(), member.first.method);
  // What the decoder wrote it wrote whole, as its status says; a DEST
  // that is no file has no size to say so.
  if (done.status == status::success && !request.dest.regular()) done.relayed = member.first.size;
  return done;
}

}  // namespace

extraction decode_by_entry(const copyout_request& request, const name_holders& member) {
  return run_decoder(request, member, std::nullopt);
}

extraction decode_with_password(const copyout_request& request, const name_holders& member, const extraction& before) {
  const destination& dest = request.dest;
  if (!dest.regular() && before.relayed > 0) return before;
  if (dest.regular() && !empty_for_next_writer(dest.fd.get())) return before;
  return run_decoder(request, member, request.archive_name);
}
