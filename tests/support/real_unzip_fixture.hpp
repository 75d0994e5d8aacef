// vexa against the installed unzip and zip, on archives made in the test.
#pragma once

#include <ctime>
#include <map>
#include <regex>

#include "vexa_fixture.hpp"

struct listed {
  bool directory;
  std::string size;
  std::string date;
};

inline run_options in(const std::filesystem::path& working_directory) {
  run_options options;
  options.working_directory = working_directory;
  return options;
}

// Entries written byte by byte, as DOS, Windows and Java tools write
// them: a name's raw bytes, the system it was made on, the general flags,
// and a Unicode Path field (0x7075) whose CRC-32 is the stored name's or
// is not. A name ending in '/' is a folder, by attribute too. Stored,
// dated 26 Feb 2023 15:16.
struct raw_member {
  std::string name;
  std::string bytes;
  int system = 0;  // 0: MS-DOS, 3: Unix
  unsigned flags = 0;
  std::string unicode_path{};  // none when empty
  bool path_crc_right = true;
};
// Writes `members` into `archive`, as raw_member says.
inline void write_raw_archive(const std::filesystem::path& archive, const std::vector<raw_member>& members) {
  static constexpr const char* script = R"(import struct, sys, zlib
out, directory, args = b'', b'', sys.argv[2:]
for at in range(0, len(args), 6):
  name, data, path = (bytes.fromhex(a) for a in (args[at], args[at + 1], args[at + 4]))
  system, flags, right = int(args[at + 2]), int(args[at + 3]), args[at + 5] == '1'
  extra = b''
  if path:
      field = b'\x01' + struct.pack('<I', zlib.crc32(name) if right else zlib.crc32(name) ^ 1) + path
      extra = struct.pack('<HH', 0x7075, len(field)) + field
  folder = name.endswith(b'/')
  attributes = (0o40755 if folder else 0o100644) << 16 if system == 3 else (0x10 if folder else 0x20)
  crc = zlib.crc32(data)
  head = struct.pack('<HHHHIIIHH', flags, 0, 0x7a00, 0x565a, crc, len(data), len(data), len(name), len(extra))
  directory += (struct.pack('<IHH', 0x02014b50, system << 8 | 20, 20) + head +
                struct.pack('<HHHII', 0, 0, 0, attributes, len(out)) + name + extra)
  out += struct.pack('<IH', 0x04034b50, 20) + head + name + extra + data
count = len(args) // 6
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, len(directory), len(out), 0)
open(sys.argv[1], 'wb').write(out + directory + end))";
  const auto hex = [](std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes) text += {digits[c >> 4], digits[c & 15]};
    return text;
  };
  std::vector<std::string> argv{"python3", "-c", script, std::filesystem::absolute(archive).string()};
  for (const raw_member& m : members) {
    argv.insert(argv.end(), {hex(m.name), hex(m.bytes), std::to_string(m.system), std::to_string(m.flags),
                             hex(m.unicode_path), m.path_crc_right ? "1" : "0"});
  }
  const run_result r = run_program(argv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

class real_unzip : public testing::Test {
 protected:
  // Writes each file (a name ending in '/' is a folder) under src/ and zips
  // them, in this order, into `archive`.
  void make_archive(const std::filesystem::path& archive,
                    const std::vector<std::pair<std::string, std::string>>& members) {
    const std::filesystem::path src = dir / "src";
    std::filesystem::remove_all(src);
    std::filesystem::create_directory(src);
    // Without -r, zip stores exactly the names it is given, folders only
    // when they are named.
    std::vector<std::string> argv{"zip", "-q", std::filesystem::absolute(archive).string(), "--"};
    for (const auto& [name, bytes] : members) {
      if (name.ends_with('/')) {
        std::filesystem::create_directories(src / name);
      } else {
        std::filesystem::create_directories((src / name).parent_path());
        write_file(src / name, bytes);
      }
      argv.push_back(name);
    }
    const run_result r = run_program(argv, in(src));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }

  // The members as Python's zipfile stores them, with the made-by system
  // and external attributes given: what other tools write, such as folders
  // with no mode bits. Dated 26 Feb 2023 15:20.
  struct stored_member {
    std::string name;
    std::string bytes;
    int system;  // 0: MS-DOS, 3: Unix
    unsigned long attributes;
  };
  void make_zipfile_archive(const std::filesystem::path& archive, const std::vector<stored_member>& members) {
    static constexpr const char* script = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, data, system, attributes in zip(*[iter(sys.argv[2:])] * 4):
        info = zipfile.ZipInfo(name, (2023, 2, 26, 15, 20, 0))
        info.create_system = int(system)
        info.external_attr = int(attributes)
        z.writestr(info, data.encode('utf-8', 'surrogateescape')))";
    std::vector<std::string> argv{"python3", "-c", script, std::filesystem::absolute(archive).string()};
    for (const auto& m : members) {
      argv.insert(argv.end(), {m.name, m.bytes, std::to_string(m.system), std::to_string(m.attributes)});
    }
    const run_result r = run_program(argv, in(dir.path()));
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // Run in the test's folder with none of Info-ZIP's option variables and
  // under C.UTF-8, so that the user's own settings decide no test;
  // `environment` goes on top.
  run_options clean_options(const std::vector<std::string>& environment = {}) const {
    run_options options = in(dir.path());
    options.environment = {"UNZIP",  "UNZIPOPT", "ZIPINFO",  "ZIPINFOOPT",  "ZIP",
                           "ZIPOPT", "LC_ALL",   "LC_CTYPE", "LANG=C.UTF-8"};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    return options;
  }
  run_result vexa_with(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    return run_program(vexa_argv(args), clean_options(environment));
  }

  run_result vexa(const std::vector<std::string>& args) { return run_program(vexa_argv(args), in(dir.path())); }

  // Every output line, checked for its shape, keyed by name.
  static std::map<std::string, listed> parse_listing(const std::string& out) {
    static const std::regex shape(
        R"((-rw-r--r--|drwxr-xr-x)   1 0        0        ( *[0-9]+) ([A-Z][a-z][a-z] [0-9]{2} [0-9]{4}) [0-9]{2}:[0-9]{2} (.+))");
    std::map<std::string, listed> members;
    std::size_t at = 0;
    while (at < out.size()) {
      const std::size_t lf = out.find('\n', at);
      EXPECT_NE(lf, std::string::npos) << "every line ends in LF";
      const std::string line = out.substr(at, lf - at);
      at = lf + 1;
      EXPECT_FALSE(line.ends_with('\r')) << line;
      std::smatch m;
      if (!std::regex_match(line, m, shape)) {
        ADD_FAILURE() << "not an ls -l line: " << line;
        continue;
      }
      std::string size = m[2];
      size.erase(0, size.find_first_not_of(' '));
      members[m[4]] = {m[1] == "drwxr-xr-x", size, m[3]};
    }
    return members;
  }

  static std::string local_date(std::time_t when) {
    char text[16];
    std::tm parts{};
    localtime_r(&when, &parts);
    std::strftime(text, sizeof text, "%b %d %Y", &parts);
    return text;
  }

  temp_dir dir;
};

// As users set up their machines: copyout with Info-ZIP's option variables
// set, and an archive with an encrypted member.
class user_environment : public real_unzip {
 protected:
  struct outcome {
    int status;
    std::string bytes;
    bool operator==(const outcome&) const = default;
  };
  outcome copyout_with(const std::string& member, const std::vector<std::string>& environment) {
    write_file(dir / "out", "earlier");
    const int status = vexa_with({"copyout", "a.zip", member, "out"}, environment).exit_code;
    return {status, read_file(dir / "out")};
  }
};

class encrypted_member : public user_environment {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "src");
    write_file(dir / "src/secret.txt", "the secret\n");
    write_file(dir / "src/open.txt", "open\n");
    ASSERT_EQ(run_program({"zip", "-q", "-P", "password", "../a.zip", "secret.txt"}, in(dir / "src")).exit_code, 0);
    ASSERT_EQ(run_program({"zip", "-q", "../a.zip", "open.txt"}, in(dir / "src")).exit_code, 0);
  }
};
