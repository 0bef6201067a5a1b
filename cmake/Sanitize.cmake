# Sanitizer and fuzzing builds. Both change how every object is compiled, so they live in their
# own build folders (scripts/check-sanitizers, scripts/fuzz), never in build/.
#
#   LUMIVAR_SANITIZE  "" (none), "address;undefined" (or either alone), or "thread"
#   LUMIVAR_FUZZ      ON: the targets under tests/fuzz link libFuzzer (clang only); everything
#                     is compiled with coverage for it. OFF: they link a plain corpus runner.

set(LUMIVAR_SANITIZE "" CACHE STRING
  "Sanitizers for every target: empty, 'address;undefined' (either alone too) or 'thread'")
option(LUMIVAR_FUZZ "Build the fuzz targets with libFuzzer (needs clang)" OFF)

if(LUMIVAR_SANITIZE)
  set(known address undefined thread)
  foreach(sanitizer IN LISTS LUMIVAR_SANITIZE)
    if(NOT sanitizer IN_LIST known)
      message(FATAL_ERROR "LUMIVAR_SANITIZE: unknown sanitizer '${sanitizer}' (known: ${known})")
    endif()
  endforeach()
  if("thread" IN_LIST LUMIVAR_SANITIZE AND "address" IN_LIST LUMIVAR_SANITIZE)
    message(FATAL_ERROR "LUMIVAR_SANITIZE: thread and address cannot be combined")
  endif()
  string(REPLACE ";" "," sanitize_flag "${LUMIVAR_SANITIZE}")
  add_compile_options(-fsanitize=${sanitize_flag} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${sanitize_flag})
  if("undefined" IN_LIST LUMIVAR_SANITIZE)
    # A finding must fail the run, not scroll past in a log.
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

if(LUMIVAR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "LUMIVAR_FUZZ needs clang (libFuzzer); configure with CXX=clang++-14")
  endif()
  # Coverage feedback for all of our code; only the fuzz targets link the fuzzer's own main.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
