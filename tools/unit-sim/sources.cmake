add_library(unitsim STATIC
  src/PixelModel.cpp
  src/SimUnit.cpp
  src/CommandSplitter.cpp
  src/SimConnection.cpp
  src/Optics.cpp
  include/unitsim/SimConfig.h
  include/unitsim/PixelModel.h
  include/unitsim/SimUnit.h
  include/unitsim/CommandSplitter.h
  include/unitsim/SimConnection.h
  include/unitsim/Optics.h
)
target_include_directories(unitsim PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
# Only the Connection interface of varnalis is used.
target_link_libraries(unitsim PUBLIC varnalis Qt5::Core)
# The CIE 1931 table (V(λ)) for the luminance its optics give.
target_link_libraries(unitsim PRIVATE lumivar_data)

add_executable(unit-sim
  src/main.cpp
  src/SimServer.cpp
  src/SimServer.h
)
target_link_libraries(unit-sim PRIVATE unitsim Qt5::Core Qt5::Network)
# The simulator ships with the application and carries its version.
target_compile_definitions(unit-sim PRIVATE LUMIVAR_VERSION="${PROJECT_VERSION}")
