#include "copyout.hpp"

#include <optional>
#include <string>

#include "copyout_plan.hpp"
#include "copyout_request.hpp"
#include "copyout_settling.hpp"
#include "entry_decoding.hpp"
#include "unzip_extraction.hpp"
#include "vexa/names/caret_notation.hpp"

namespace {

extraction refusal(const copyout_plan& plan, int status) {
  return {.status = status, .holders = plan.member, .relayed = 0, .write_error = 0};
}

extraction carry_out(const copyout_request& request, const copyout_plan& plan) {
  switch (plan.way) {
    case reading_way::by_unzip: {
      extraction done = extract_by_unzip(request, plan.unzip);
      if (done.handed_over) return decode_by_entry(request, *done.holders);
      return done;
    }
    case reading_way::by_entry:
      return decode_by_entry(request, plan.member);
    case reading_way::by_password:
      return decode_with_password(request, plan.member, refusal(plan, unzip_status::bad_password));
    case reading_way::refused:
      break;
  }
  return refusal(plan, plan.refusal);
}

// A shown name in unzip's caret notation that unzip matched with no member
// is tried again decoded. A reading by the decoder with a password is done:
// unzip never saw the member; any other is followed up as unzip's is.
extraction finish(const copyout_request& request, const copyout_plan& plan, extraction done) {
  if (plan.way == reading_way::by_password) return done;
  if (plan.caret_fallback && done.status == unzip_status::no_member_matched) {
    if (std::optional<std::string> decoded = caret_decoded(request.member))
      done = extract_by_unzip(request,
                              {.name = std::move(*decoded), .holders = std::nullopt, .look_up = {}, .hand_over = {}});
  }
  return follow_up(request, std::move(done));
}

// Where the one pass leaves the member uncertain, unzip's names settle it,
// in a DEST emptied of what unzip wrote meanwhile.
extraction read_member(const copyout_request& request) {
  std::optional<name_scan> scan;
  if (std::optional<copyout_plan> plan = plan_by_one_pass(request, scan)) {
    extraction done = carry_out(request, *plan);
    if (!scan || !scan->uncertain) return finish(request, *plan, std::move(done));
  }
  if (request.dest.regular() && !empty_for_next_writer(request.dest.fd.get()))
    return {.status = status::failure, .holders = std::nullopt, .relayed = 0, .write_error = 0};
  const copyout_plan plan = plan_by_unzip_names(request);
  return finish(request, plan, carry_out(request, plan));
}

}  // namespace

// unzip wrote nothing when it matched no member. Whenever the status is not
// 0, a regular DEST is left empty: unzip may have written part of a member,
// or garbage where ZipCrypto's one-byte check let a wrong password through.
int copy_out(std::string_view archive, std::string_view member, std::string_view destination_path) {
  opened_request opened = open_request(archive, member, destination_path);
  if (!opened.request) return opened.status;
  const copyout_request& request = *opened.request;
  const int result = settle(request, read_member(request));
  if (result != status::success && request.dest.regular()) truncate_to(request.dest.fd.get(), 0);
  return result;
}
