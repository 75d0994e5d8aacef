#include "copyout_plan.hpp"

#include <string>

#include "decoder_handoff.hpp"
#include "member_choice.hpp"
#include "vexa/names/member_table.hpp"
#include "vexa/passwords/askpass.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

copyout_plan by_unzip(unzip_target target, bool caret_fallback) {
  return {.way = reading_way::by_unzip,
          .unzip = std::move(target),
          .caret_fallback = caret_fallback,
          .member = {},
          .refusal = status::failure};
}

copyout_plan by_decoder(reading_way way, const name_holders& member) {
  return {.way = way, .unzip = {}, .caret_fallback = false, .member = member, .refusal = status::failure};
}

copyout_plan refused(const name_holders& member, int status) {
  return {.way = reading_way::refused, .unzip = {}, .caret_fallback = false, .member = member, .refusal = status};
}

name_holders alone(const member_at& member) { return {.count = 1, .first = member}; }

// A member whose encryption or method unzip cannot be given, or which it
// cannot tell from one before it: the decoder reads it, by password where
// there is a program to ask for one.
copyout_plan by_its_entry(const member_at& member, int refusal) {
  if (member.encrypted && askpass_program()) return by_decoder(reading_way::by_password, alone(member));
  if (member.encrypted || !decoded_by_entry(member.method)) return refused(alone(member), refusal);
  return by_decoder(reading_way::by_entry, alone(member));
}

// A name of vexa's own is read by the member's entry, for unzip knows it
// only by a rendering of its own.
std::optional<copyout_plan> plan_for_own_name(const copyout_request& request, std::optional<name_scan>& scan) {
  scan = scan_for_name(request.archive, request.member, request.reading);
  if (!scan || scan->uncertain || !scan->listed) return std::nullopt;
  const member_at& member = *scan->listed;
  if (member.encrypted && !askpass_program()) return std::nullopt;
  if (!member.encrypted && !decoded_by_entry(member.method)) return std::nullopt;
  return by_its_entry(member, status::failure);
}

// unzip takes a byte at a time for the CRC: a large member, stored or
// deflated, goes out several times as fast through the decoder, whose
// inflate and CRC are ISA-L's. A small one costs the same either way, and
// stays unzip's.
constexpr std::uint64_t large_member = 1 << 20;

bool read_faster_by_entry(const name_holders& holders) {
  const member_at& first = holders.first;
  return !first.encrypted && (first.method == stored_method || first.method == deflated_method) &&
         first.size >= large_member;
}

}  // namespace

bool first_of_several(const std::optional<name_holders>& holders) {
  return holders && holders->count > 1 && !holders->first.encrypted && decoded_by_entry(holders->first.method);
}

// A name of printable ASCII goes to unzip as it stands, and the pass runs
// while unzip extracts into a regular DEST. What unzip passes on to a DEST
// that is no file cannot be taken back, so there the pass runs first.
std::optional<copyout_plan> plan_by_one_pass(const copyout_request& request, std::optional<name_scan>& scan) {
  if (!is_printable_ascii(request.member)) return plan_for_own_name(request, scan);
  unzip_target target{.name = std::string(request.member), .holders = std::nullopt, .look_up = {}, .hand_over = {}};
  target.look_up = [&request, &scan]() -> std::optional<name_holders> {
    scan = scan_for_name(request.archive, request.member, request.reading);
    if (!scan) return std::nullopt;
    return scan->stored;
  };
  // Decided once the pass is done, unzip meanwhile at work: the pass costs
  // as much as unzip's own reading of the directory.
  target.hand_over = [&scan](const name_holders& holders) {
    return scan && !scan->uncertain && read_faster_by_entry(holders);
  };
  if (request.dest.regular()) return by_unzip(std::move(target), true);
  target.holders = target.look_up();
  if (scan && scan->uncertain) return std::nullopt;
  if (first_of_several(target.holders)) return by_decoder(reading_way::by_entry, *target.holders);
  return by_unzip(std::move(target), true);
}

// A listed name of vexa's own is the member's that choose_member finds, and
// unzip is given its own name for it; a member that unzip cannot tell from
// one before it is read by its entry instead. Any other shown name goes to
// unzip as it stands first, so that a member literally named "a^Ib" is
// found, and decoded only when no member has it.
copyout_plan plan_by_unzip_names(const copyout_request& request) {
  member_choice choice = choose_member(request.archive, request.member, request.reading);
  if (!choice.chosen)
    return by_unzip({.name = std::string(request.member), .holders = choice.stored, .look_up = {}, .hand_over = {}},
                    true);
  chosen_member& chosen = *choice.chosen;
  if (!chosen.reachable)
    return by_its_entry(chosen.member, chosen.member.encrypted ? unzip_status::bad_password : status::failure);
  if (!request.dest.regular() && first_of_several(chosen.holders))
    return by_decoder(reading_way::by_entry, chosen.holders);
  return by_unzip({.name = std::move(chosen.name_for_unzip), .holders = chosen.holders, .look_up = {}, .hand_over = {}},
                  false);
}
