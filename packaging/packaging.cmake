# Installation layout and the Debian package (scripts/package). Everything the package carries
# besides the programs is made here at build time from files kept elsewhere in the tree: the
# icons from the logo in resources/, the manual pages from the programs' --help texts, the
# copyright file from LICENSE.txt, so none of them can drift from its source.

set(LUMIVAR_PACKAGE_NAME lumivar)
set(LUMIVAR_MAINTAINER "Kestrine <lumivar@${LUMIVAR_ORGANISATION_DOMAIN}>")
set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
set(doc_dir share/doc/${LUMIVAR_PACKAGE_NAME})

foreach(tool rsvg-convert help2man gzip)
  string(MAKE_C_IDENTIFIER "${tool}" var)
  find_program(${var}_EXECUTABLE ${tool})
  if(NOT ${var}_EXECUTABLE)
    message(FATAL_ERROR "${tool} not found: run scripts/bootstrap")
  endif()
endforeach()

# Icons: the mark of the logo as the scalable icon, rendered at the usual hicolor sizes.
set(icon_sizes 16 22 24 32 48 64 128 256 512)
set(icon_root ${packaging_out}/icons/hicolor)
set(scalable_icon ${icon_root}/scalable/apps/${LUMIVAR_PACKAGE_NAME}.svg)
add_custom_command(
  OUTPUT ${scalable_icon}
  COMMAND ${CMAKE_COMMAND} -DLOGO=${CMAKE_SOURCE_DIR}/resources/kestrine-logo-blue.svg
          -DOUTPUT=${scalable_icon} -P ${packaging_dir}/AppIcon.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/kestrine-logo-blue.svg ${packaging_dir}/AppIcon.cmake
  COMMENT "Drawing the application icon from the logo")
set(icon_files ${scalable_icon})
foreach(size ${icon_sizes})
  set(png ${icon_root}/${size}x${size}/apps/${LUMIVAR_PACKAGE_NAME}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_root}/${size}x${size}/apps
    COMMAND ${rsvg_convert_EXECUTABLE} --width=${size} --height=${size} --format=png
            --output=${png} ${scalable_icon}
    DEPENDS ${scalable_icon}
    VERBATIM)
  list(APPEND icon_files ${png})
endforeach()
add_custom_target(lumivar_icons ALL DEPENDS ${icon_files})

# Manual pages from the --help and --version texts, so the two always agree; a --version that
# does not name the project's version fails the build.
set(man_dir ${packaging_out}/man)
set(man_pages)
function(lumivar_man_page program summary)
  set(page ${man_dir}/${program}.1.gz)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DVERSION=${PROJECT_VERSION}
            "-DSUMMARY=${summary}"
            -DOUTPUT=${page} -DHELP2MAN=${help2man_EXECUTABLE} -DGZIP=${gzip_EXECUTABLE}
            ${ARGN} -P ${packaging_dir}/ManPage.cmake
    DEPENDS ${program} ${packaging_dir}/ManPage.cmake
    COMMENT "Writing the manual page of ${program}"
    VERBATIM)
  set(man_pages ${man_pages} ${page} PARENT_SCOPE)
endfunction()
lumivar_man_page(lumivar "characterise LED and OLED pixels with a source-measure unit")
lumivar_man_page(lumivar-cli "run Lumivar's measurements and unit commands without a window"
                 -DSUBCOMMANDS=ON)
lumivar_man_page(unit-sim "a simulated source-measure unit for Lumivar")
add_custom_target(lumivar_man_pages ALL DEPENDS ${man_pages})

# Debian's copyright file, built from LICENSE.txt: its copyright line and notice.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE.txt license_text)
if(NOT license_text MATCHES "Copyright \\(C\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE.txt: no 'Copyright (C) ...' line followed by the notice")
endif()
set(LUMIVAR_COPYRIGHT "${CMAKE_MATCH_1}")
set(notice "${CMAKE_MATCH_2}")
# The notices of the third-party components follow our own under their heading; in the
# copyright file they become the header's comment, one section per component.
string(FIND "${notice}" "\nThird-party components\n" third_party_at)
if(third_party_at LESS 0)
  message(FATAL_ERROR "LICENSE.txt: no 'Third-party components' section")
endif()
string(SUBSTRING "${notice}" ${third_party_at} -1 third_party)
string(SUBSTRING "${notice}" 0 ${third_party_at} notice)
foreach(text notice third_party)
  string(STRIP "${${text}}" ${text})
  string(REGEX REPLACE "\n\n" "\n.\n" ${text} "${${text}}")
  string(REGEX REPLACE "\n" "\n " ${text} " ${${text}}")
endforeach()
set(LUMIVAR_LICENSE_NOTICE "${notice}")
set(LUMIVAR_THIRD_PARTY "${third_party}")
configure_file(${packaging_dir}/copyright.in ${packaging_out}/copyright @ONLY)

# The changelog of a native package; its date follows SOURCE_DATE_EPOCH when that is set.
string(TIMESTAMP LUMIVAR_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${packaging_dir}/changelog.in ${packaging_out}/changelog @ONLY)
add_custom_command(
  OUTPUT ${packaging_out}/changelog.gz
  COMMAND ${gzip_EXECUTABLE} -9nf --keep ${packaging_out}/changelog
  DEPENDS ${packaging_out}/changelog
  VERBATIM)
add_custom_target(lumivar_package_docs ALL DEPENDS ${packaging_out}/changelog.gz)

install(TARGETS lumivar lumivar-cli unit-sim RUNTIME DESTINATION bin)
install(FILES ${packaging_dir}/lumivar.desktop DESTINATION share/applications)
install(DIRECTORY ${icon_root} DESTINATION share/icons)
install(FILES ${man_pages} DESTINATION share/man/man1)
# LICENSE.txt beside the copyright file: the licence window looks for it there, relative to the
# program, when the working folder has none (a start from the desktop menu).
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE.txt ${packaging_out}/copyright
              ${packaging_out}/changelog.gz
        DESTINATION ${doc_dir})
# The lab dashboard page, which a lab's mosquitto serves from here (lumivar-cli dashboard
# --print-config names this folder, relative to the program).
if(LUMIVAR_DASHBOARD_BUILT)
  install(DIRECTORY ${LUMIVAR_DASHBOARD_DIR} DESTINATION share/lumivar)
endif()
install(FILES ${packaging_dir}/lintian-overrides DESTINATION share/lintian/overrides
        RENAME ${LUMIVAR_PACKAGE_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${LUMIVAR_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Kestrine)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LUMIVAR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "characterise LED and OLED pixels with a source-measure unit")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${packaging_dir}/description.txt)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${LUMIVAR_ORGANISATION_DOMAIN}/lumivar")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

add_test(NAME package COMMAND ${CMAKE_SOURCE_DIR}/scripts/package)
set_tests_properties(package PROPERTIES LABELS package TIMEOUT 600
  ENVIRONMENT "LUMIVAR_BUILD_DIR=${CMAKE_BINARY_DIR};LUMIVAR_BROADCAST_ADDRESS=127.255.255.255")
