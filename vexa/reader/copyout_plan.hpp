// How copyout reads the member a shown name stands for: by unzip, by its
// entry in the decoder, or by the decoder with a password; or not at all.
// Most members are settled by one pass over the central directory
// (name_scan.hpp); the rest by unzip's own names (member_choice.hpp).
#pragma once

#include <optional>

#include "copyout_request.hpp"
#include "name_scan.hpp"
#include "unzip_extraction.hpp"
#include "vexa/status.hpp"

enum class reading_way { by_unzip, by_entry, by_password, refused };

struct copyout_plan {
  reading_way way = reading_way::by_unzip;
  unzip_target unzip;  // by_unzip: what unzip is given
  // by_unzip: whether the name, where unzip matches no member, may be in
  // unzip's caret notation (caret_notation.hpp) and is tried decoded.
  bool caret_fallback = false;
  name_holders member;            // otherwise: the holders of the name, whose first is the member
  int refusal = status::failure;  // refused: the status
};

// The plan after one pass over the directory, as for most members; nullopt
// where that pass leaves uncertain which member the name stands for. The
// pass may be left to run while unzip extracts: `scan` then says, once
// unzip is done, whether its reading stands.
std::optional<copyout_plan> plan_by_one_pass(const copyout_request& request, std::optional<name_scan>& scan);

// The plan by unzip's own names and the whole directory held.
copyout_plan plan_by_unzip_names(const copyout_request& request);

// Whether several members hold the name and the decoder reads the first
// by its entry: unzip writes them all, one after another, and where it
// warns besides (bytes before the archive), its bytes may be any of them.
bool first_of_several(const std::optional<name_holders>& holders);
