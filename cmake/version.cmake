# The package's version, from what the repository holds. The release number
# is project()'s, the newest release heading of CHANGELOG.md. A tree whose
# changelog opens with that release carries it as it stands; one whose
# changelog opens with "## Unreleased" carries, in a git checkout,
# <release>+git<commit date>.<abbreviated hash> (1.1.0+git20261222.abc1234),
# which Debian orders after the release, and without the history the
# release number. Both come from the checkout alone, without the network,
# and are the same for every build of one commit.
function(vexa_package_version out)
  set(version "${PROJECT_VERSION}")
  file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" first_heading REGEX "^## " LIMIT_COUNT 1)
  find_package(Git QUIET)
  if(first_heading MATCHES "^## Unreleased" AND GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    # A new commit is seen at the next build.
    foreach(moving .git/HEAD .git/logs/HEAD)
      if(EXISTS "${PROJECT_SOURCE_DIR}/${moving}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${moving}")
      endif()
    endforeach()
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1
              --date=format-local:%Y%m%d --format=%cd.%h
      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE log_status ERROR_QUIET)
    if(log_status EQUAL 0 AND commit MATCHES "^[0-9]+\\.[0-9a-f]+$")
      set(version "${version}+git${commit}")
    endif()
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()
