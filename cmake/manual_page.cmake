# Manual pages are installed gzipped, as Debian's policy asks: -n keeps the
# name and time out of the header, so the same page gives the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)

function(install_manual_page page)
  get_filename_component(name "${page}" NAME)
  get_filename_component(source "${page}" ABSOLUTE)
  string(REGEX MATCH "[0-9]$" section "${name}")
  set(copy "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  set(compressed "${copy}.gz")
  add_custom_command(
    OUTPUT "${compressed}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${copy}"
    COMMAND "${GZIP_PROGRAM}" -9nf "${copy}"
    DEPENDS "${source}"
    VERBATIM)
  add_custom_target("${name}_page" ALL DEPENDS "${compressed}")
  install(FILES "${compressed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
endfunction()
