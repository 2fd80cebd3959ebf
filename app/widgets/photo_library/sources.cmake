target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/photo_rules.h
  ${CMAKE_CURRENT_LIST_DIR}/photo_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photo_grid.h
  ${CMAKE_CURRENT_LIST_DIR}/photo_grid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photo_viewer.h
  ${CMAKE_CURRENT_LIST_DIR}/photo_viewer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photo_export.h
  ${CMAKE_CURRENT_LIST_DIR}/photo_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photo_library.h
  ${CMAKE_CURRENT_LIST_DIR}/photo_library.cpp
)
