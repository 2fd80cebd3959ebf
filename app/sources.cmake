target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/main.h
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme.h
  ${CMAKE_CURRENT_LIST_DIR}/theme.cpp
)
