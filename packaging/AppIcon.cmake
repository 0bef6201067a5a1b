# cmake -DLOGO=logo.svg -DOUTPUT=icon.svg -P AppIcon.cmake
# The application icon is the logo's mark: the logo's first rectangle and what is drawn on it,
# without the lettering, cut to that rectangle. This is the drawing of the window icon's bitmaps.
file(READ "${LOGO}" svg)
if(NOT svg MATCHES "<rect x=\"([0-9.]+)\" y=\"([0-9.]+)\" width=\"([0-9.]+)\" height=\"([0-9.]+)\"")
  message(FATAL_ERROR "${LOGO}: no <rect x= y= width= height=> to take the mark from")
endif()
set(width "${CMAKE_MATCH_3}")
set(height "${CMAKE_MATCH_4}")
set(view_box "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${width} ${height}")
string(REGEX REPLACE "[ \t]*<text[^>]*>[^<]*</text>\n?" "" svg "${svg}")
string(REGEX REPLACE "(<svg[^>]*) width=\"[^\"]*\" height=\"[^\"]*\" viewBox=\"[^\"]*\""
       "\\1 width=\"${width}\" height=\"${height}\" viewBox=\"${view_box}\"" svg "${svg}")
if(NOT svg MATCHES "width=\"${width}\" height=\"${height}\" viewBox=\"${view_box}\"" OR svg MATCHES "<text")
  message(FATAL_ERROR "${LOGO}: the <svg> element's size or the lettering was not where expected")
endif()
file(WRITE "${OUTPUT}" "${svg}")
