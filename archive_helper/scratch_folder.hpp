// A private folder of vexa's own (mode 0700, a name no one else picks),
// removed with everything in it on every path.
#pragma once

#include <filesystem>

class scratch_folder {
 public:
  // Made in `parent`; made() tells whether that worked.
  explicit scratch_folder(const std::filesystem::path& parent);
  ~scratch_folder();
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  bool made() const noexcept { return !path_.empty(); }
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};
