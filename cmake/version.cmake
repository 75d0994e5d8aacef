# The package's version. The release number lives in one place, project()
# in CMakeLists.txt; a build from the commit tagged v<release> carries it as
# it stands, and a build from any other commit of a git checkout carries
# <release>+git<commit date>.<abbreviated hash> (1.1.0+git20261222.abc1234),
# which Debian orders after the release. Both come from the checkout alone,
# without the network, and are the same for every build of one commit. A
# source tree without its history carries the release number.
function(vexa_package_version out)
  set(version "${PROJECT_VERSION}")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    # A new commit or tag is seen at the next build.
    foreach(moving .git/HEAD .git/logs/HEAD .git/packed-refs .git/refs/tags)
      if(EXISTS "${PROJECT_SOURCE_DIR}/${moving}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${moving}")
      endif()
    endforeach()
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" tag --points-at HEAD --list "v${PROJECT_VERSION}"
      OUTPUT_VARIABLE release_tag OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1
              --date=format-local:%Y%m%d --format=%cd.%h
      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE log_status ERROR_QUIET)
    if(log_status EQUAL 0 AND commit MATCHES "^[0-9]+\\.[0-9a-f]+$" AND NOT release_tag)
      set(version "${version}+git${commit}")
    endif()
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()
