// A private folder of vexa's own (mode 0700, a name no one else picks),
// removed with everything in it on every path.
#pragma once

#include <filesystem>

class private_folder {
 public:
  // Made in `parent`; made() tells whether that worked.
  explicit private_folder(const std::filesystem::path& parent);
  ~private_folder();
  private_folder(const private_folder&) = delete;
  private_folder& operator=(const private_folder&) = delete;

  bool made() const noexcept { return !path_.empty(); }
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};
