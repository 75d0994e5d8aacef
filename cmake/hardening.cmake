# The compile and link flags that Debian's dpkg-buildflags gives with
# hardening=+all, for every build but the sanitized and fuzz ones, where
# they would get in the way of the checkers.
if(VEXA_SANITIZE OR VEXA_FUZZ)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(
  -fstack-protector-strong
  -fstack-clash-protection
  -fcf-protection
  -Wformat
  -Werror=format-security)
# glibc checks calls only when optimising, and warns when asked to at -O0.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(LINKER:-z,relro LINKER:-z,now)

# Neither the source nor the build folder's path reaches the binaries (in
# their debug information, and so in their build ID): two builds of one
# commit at different paths give the same bytes.
add_compile_options(
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
  -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
