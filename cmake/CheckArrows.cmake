# Checks that every source folder includes only the folders its README allows.
#
# Each folder's README.md has one line "May depend on: ..."; the folders of ours that it may use
# are the names in backticks on that line. An include of another of our folders
# ("util/X.h", <views/Y.h>, "../models/Z.h") that the line does not name stops the build with the
# offending file and line. Run as: cmake -DSOURCE_DIR=<repository> -P CheckArrows.cmake
#
# The folders are walked with a glob on purpose: the check must also see a file that no source
# list names.

cmake_policy(SET CMP0057 NEW)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckArrows: SOURCE_DIR is not set")
endif()

# folder -> the prefix its own headers are included with. A room of a folder ("views/plots") is
# a folder of its own: its files are judged by its README, not by the parent's; whoever may use
# the folder may use its rooms.
set(folders
  "src/varnalis=varnalis" "src/util=util" "src/models=models" "src/analysis=analysis"
  "src/telemetry=telemetry" "src/widgets=widgets" "src/views=views" "src/views/plots=views/plots"
  "src/views/panels=views/panels" "src/views/dialogs=views/dialogs" "src/presenters=presenters"
  "src/gui=gui"
  "tools/unit-sim=unitsim" "tools/cli=cli")
set(prefixes varnalis util models analysis telemetry widgets views views/plots views/panels
  views/dialogs presenters gui unitsim)
set(rooms "")
foreach(entry IN LISTS folders)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 folder)
  list(APPEND rooms "${folder}")
endforeach()

set(failures "")
foreach(entry IN LISTS folders)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 folder)
  list(GET pair 1 own)
  set(readme "${SOURCE_DIR}/${folder}/README.md")
  if(NOT EXISTS "${readme}")
    string(APPEND failures "${folder}: no README.md saying what the folder may depend on\n")
    continue()
  endif()
  file(STRINGS "${readme}" rule REGEX "^May depend on:")
  if(NOT rule)
    string(APPEND failures "${readme}: no line starting with \"May depend on:\"\n")
    continue()
  endif()
  string(REGEX MATCHALL "`[a-z/-]+`" named "${rule}")
  set(allowed ${own})
  foreach(name IN LISTS named)
    string(REPLACE "`" "" name "${name}")
    list(APPEND allowed ${name})
  endforeach()

  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    get_filename_component(home "${source}" DIRECTORY)
    file(RELATIVE_PATH home "${SOURCE_DIR}" "${home}")
    set(in_room FALSE)
    foreach(room IN LISTS rooms)
      if(room MATCHES "^${folder}/" AND home MATCHES "^${room}(/|$)")
        set(in_room TRUE)
      endif()
    endforeach()
    if(in_room)
      continue()
    endif()
    file(STRINGS "${source}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<](\\.\\./)*([a-z-]+)/(([a-z-]+)/)?")
        continue()
      endif()
      set(target "${CMAKE_MATCH_2}")
      set(parent "${CMAKE_MATCH_2}")
      if(CMAKE_MATCH_4 AND "${CMAKE_MATCH_2}/${CMAKE_MATCH_4}" IN_LIST prefixes)
        set(target "${CMAKE_MATCH_2}/${CMAKE_MATCH_4}")
      endif()
      list(FIND prefixes "${target}" ours)
      list(FIND allowed "${target}" permitted)
      if(NOT target STREQUAL parent AND "${parent}" IN_LIST allowed)
        set(permitted 0)
      endif()
      if(ours GREATER -1 AND permitted EQUAL -1)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        string(STRIP "${line}" line)
        string(APPEND failures
          "${shown}:${number}: ${line} -- ${folder} may not depend on ${target} (see ${folder}/README.md)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Include arrows broken:\n${failures}")
endif()
