target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TabPresenter.h
  ${CMAKE_CURRENT_LIST_DIR}/TabPresenter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuBarPresenter.h
  ${CMAKE_CURRENT_LIST_DIR}/MenuBarPresenter.cpp
)
# The Characterisation tab.
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IVLPresenter.h
  ${CMAKE_CURRENT_LIST_DIR}/IVLPresenter.cpp
)
