// copyout's reading by unzip: `unzip -p`, into DEST itself where that is a
// regular file, otherwise through vexa, which counts what it passes on.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "copyout_request.hpp"

// What copyout asks unzip for: a name, and what the central directory says
// of the members that unzip matches by it, where vexa has read that
// already; otherwise `look_up` reads it, while unzip extracts.
struct unzip_target {
  std::string name;
  std::optional<name_holders> holders;
  std::function<std::optional<name_holders>()> look_up;
  // Whether the decoder reads the member that the holders show instead,
  // once they are known: unzip is then stopped, DEST left empty, and the
  // extraction says `handed_over`.
  std::function<bool(const name_holders&)> hand_over;
};

extraction extract_by_unzip(const copyout_request& request, const unzip_target& target);
