# Manual pages and the changelog are installed gzipped, as Debian's policy
# asks: -n keeps the name and time out of the header, so the same text
# gives the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)

# Installs `file` gzipped as `name`.gz into `destination`.
function(install_gzipped file name destination)
  get_filename_component(source "${file}" ABSOLUTE)
  set(copy "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  set(compressed "${copy}.gz")
  add_custom_command(
    OUTPUT "${compressed}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${copy}"
    COMMAND "${GZIP_PROGRAM}" -9nf "${copy}"
    DEPENDS "${source}"
    VERBATIM)
  add_custom_target("${name}_gzipped" ALL DEPENDS "${compressed}")
  install(FILES "${compressed}" DESTINATION "${destination}")
endfunction()

function(install_manual_page page)
  get_filename_component(name "${page}" NAME)
  string(REGEX MATCH "[0-9]$" section "${name}")
  install_gzipped("${page}" "${name}" "${CMAKE_INSTALL_MANDIR}/man${section}")
endfunction()
