target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rows.h
  ${CMAKE_CURRENT_LIST_DIR}/rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media.h
  ${CMAKE_CURRENT_LIST_DIR}/media.cpp
  ${CMAKE_CURRENT_LIST_DIR}/typedstream.h
  ${CMAKE_CURRENT_LIST_DIR}/typedstream.cpp
)
