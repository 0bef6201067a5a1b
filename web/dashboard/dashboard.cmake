# The lab dashboard page, assembled in ${CMAKE_BINARY_DIR}/share/lumivar/dashboard (the layout
# the package installs): the page's modules bundled with npm's mqtt and uplot into one classic
# script by esbuild (mosquitto's http_dir sends no Content-Type, and browsers load ES modules
# only with a JavaScript one), and the two style sheets. Everything comes from node_modules
# (`npm ci`, run by scripts/bootstrap): the page fetches nothing from elsewhere at run time.
set(LUMIVAR_DASHBOARD_DIR ${CMAKE_BINARY_DIR}/share/lumivar/dashboard)
set(dashboard_src ${CMAKE_CURRENT_LIST_DIR})
set(node_modules ${CMAKE_SOURCE_DIR}/node_modules)
find_program(NODE_EXECUTABLE NAMES node nodejs)
if(NOT NODE_EXECUTABLE OR NOT EXISTS ${node_modules}/esbuild/package.json
   OR NOT EXISTS ${node_modules}/uplot/dist/uPlot.min.css)
  message(STATUS "Lab dashboard page not built: run scripts/bootstrap (node and `npm ci`)")
  set(LUMIVAR_DASHBOARD_BUILT OFF)
  return()
endif()
set(LUMIVAR_DASHBOARD_BUILT ON)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/package-lock.json)
file(GLOB dashboard_modules CONFIGURE_DEPENDS ${dashboard_src}/src/*.js)
add_custom_command(
  OUTPUT ${LUMIVAR_DASHBOARD_DIR}/dashboard.js ${LUMIVAR_DASHBOARD_DIR}/index.html
         ${LUMIVAR_DASHBOARD_DIR}/dashboard.css ${LUMIVAR_DASHBOARD_DIR}/uPlot.min.css
  COMMAND ${NODE_EXECUTABLE} ${dashboard_src}/build.mjs ${LUMIVAR_DASHBOARD_DIR}
  DEPENDS ${dashboard_modules} ${dashboard_src}/index.html ${dashboard_src}/dashboard.css
          ${dashboard_src}/build.mjs ${CMAKE_SOURCE_DIR}/package-lock.json
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Bundling the lab dashboard page"
  VERBATIM)
add_custom_target(dashboard ALL DEPENDS ${LUMIVAR_DASHBOARD_DIR}/dashboard.js)
