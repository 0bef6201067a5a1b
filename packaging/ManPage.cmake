# cmake -DPROGRAM=path -DVERSION=x.y.z -DSUMMARY=text -DOUTPUT=page.1.gz -DHELP2MAN=path
#       -DGZIP=path [-DSUBCOMMANDS=ON] -P ManPage.cmake
# Writes a program's manual page with help2man from its --help and --version, after checking
# that --version names the project's version. With SUBCOMMANDS, the commands listed under
# "Commands:" in --help get a section each, from their own --help.
get_filename_component(bin_dir "${PROGRAM}" DIRECTORY)
get_filename_component(name "${PROGRAM}" NAME)
get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
# Run by name, so that usage lines naming argv[0] show the installed name, not the build path.
set(ENV{PATH} "${bin_dir}:$ENV{PATH}")
# Nothing here searches, but nothing run from the build may broadcast beyond this machine either.
set(ENV{LUMIVAR_BROADCAST_ADDRESS} 127.255.255.255)
file(MAKE_DIRECTORY "${out_dir}")

execute_process(COMMAND ${name} --version OUTPUT_VARIABLE version_line RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT version_line STREQUAL "${name} ${VERSION}\n")
  string(STRIP "${version_line}" version_line)
  message(FATAL_ERROR "${name} --version printed '${version_line}' (exit status ${rc}), "
                      "expected '${name} ${VERSION}'")
endif()

# Text shown as it stands: every line starts with \& so that no line reads as a roff request or
# as a help2man section header, and backslashes and minus signs are escaped.
function(roff_verbatim text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" "\n\\&" text "${text}")
  set(${out} ".nf\n\\&${text}\n.fi\n" PARENT_SCOPE)
endfunction()

set(include_args)
if(SUBCOMMANDS)
  execute_process(COMMAND ${name} --help OUTPUT_VARIABLE overview RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT overview MATCHES "\nCommands:\n(.*)")
    message(FATAL_ERROR "${name} --help: no \"Commands:\" list (exit status ${rc})")
  endif()
  string(REGEX REPLACE "\n\n.*" "" commands "${CMAKE_MATCH_1}")
  # Line by line: MATCHALL anchors "^" again after every match, so a wide name column would let
  # the summary's first word pass for a command.
  string(REPLACE "\n" ";" lines "${commands}")
  set(sections "[COMMANDS]\n")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^  ([a-z][a-z0-9-]*)( |$)")
      continue()
    endif()
    set(command "${CMAKE_MATCH_1}")
    execute_process(COMMAND ${name} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${name} ${command} --help: exit status ${rc}")
    endif()
    roff_verbatim("${help}" help)
    string(APPEND sections ".SS ${command}\n${help}")
  endforeach()
  if(sections STREQUAL "[COMMANDS]\n")
    message(FATAL_ERROR "${name} --help: the \"Commands:\" list is empty")
  endif()
  file(WRITE "${OUTPUT}.include" "${sections}")
  set(include_args "--include=${OUTPUT}.include")
endif()

string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 "--name=${SUMMARY}" ${include_args}
          "--output=${page}" ${name}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man ${name}: exit status ${rc}")
endif()
execute_process(COMMAND ${GZIP} -9nf "${page}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${page}: exit status ${rc}")
endif()
