# CHANGELOG.md turned into the Debian changelog that a native package
# carries: one entry per release, newest first, "### name" headings as
# "[ name ]" and "- " items as "* " items. The "Unreleased" section becomes
# an UNRELEASED entry of the package's version (version.cmake), dated by
# SOURCE_DATE_EPOCH (or the time of the build);
# a release is dated by its heading, "## 1.0.0 - 2026-12-22" (the start of
# that day, UTC) or "## 1.1.0 - 2026-12-22 11:10" (a time of day, UTC), so
# that two releases of one day are told apart, as Debian asks.

# The date Debian's changelog wants ("Tue, 22 Dec 2026 11:10:00 +0000")
# for a time of a day, UTC.
function(debian_date year month day time out)
  set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(day_names Sun Mon Tue Wed Thu Fri Sat)
  # Sakamoto's rule for the day of the week.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  list(GET month_names ${index} month_name)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  list(GET day_names ${weekday} day_name)
  set(${out} "${day_name}, ${day} ${month_name} ${year} ${time}:00 +0000" PARENT_SCOPE)
endfunction()

# Debian wants an empty line between an entry's header and its text.
macro(first_line_after_header entry)
  if(${entry} MATCHES "urgency=medium\n$")
    string(APPEND ${entry} "\n")
  endif()
endmacro()

function(debian_changelog markdown output package maintainer)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${markdown}")
  file(READ "${markdown}" text)
  # CMake lists split on ';', but not inside square brackets (an item
  # that shows `M-^[`): keep all three out of the way while splitting.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open-bracket>" text "${text}")
  string(REPLACE "]" "<close-bracket>" text "${text}")
  string(REGEX MATCHALL "[^\n]*\n" lines "${text}")

  set(entries "")
  set(entry "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "\n$" "" line "${line}")
    set(header "")
    if(line MATCHES "^## Unreleased$")
      string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
      set(header "${package} (${VEXA_PACKAGE_VERSION}) UNRELEASED; urgency=medium")
    elseif(line MATCHES "^## ([0-9.]+) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])( [0-2][0-9]:[0-5][0-9])?$")
      set(version "${CMAKE_MATCH_1}")
      math(EXPR month "${CMAKE_MATCH_3}")
      math(EXPR day "${CMAKE_MATCH_4}")
      set(time "00:00")
      if(CMAKE_MATCH_5)
        string(STRIP "${CMAKE_MATCH_5}" time)
      endif()
      debian_date(${CMAKE_MATCH_2} ${month} ${day} "${time}" date)
      set(header "${package} (${version}) unstable; urgency=medium")
    endif()
    if(header)
      if(entry)
        string(APPEND entries "${entry}\n -- ${maintainer}  ${entry_date}\n\n")
      endif()
      set(entry "${header}\n")
      set(entry_date "${date}")
    elseif(NOT entry)
      # The title and introduction before the first release.
    elseif(line MATCHES "^### (.*)$")
      string(APPEND entry "\n  [ ${CMAKE_MATCH_1} ]\n")
    elseif(line MATCHES "^- (.*)$")
      set(item "${CMAKE_MATCH_1}")
      first_line_after_header(entry)
      string(APPEND entry "  * ${item}\n")
    elseif(line MATCHES "^  (.*)$")
      string(APPEND entry "    ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "[^ ]")
      # Plain text under a release, outside any item.
      first_line_after_header(entry)
      string(APPEND entry "  ${line}\n")
    endif()
  endforeach()
  if(entry)
    string(APPEND entries "${entry}\n -- ${maintainer}  ${entry_date}\n")
  endif()
  string(REPLACE "<semicolon>" ";" entries "${entries}")
  string(REPLACE "<open-bracket>" "[" entries "${entries}")
  string(REPLACE "<close-bracket>" "]" entries "${entries}")
  file(WRITE "${output}" "${entries}")
endfunction()
