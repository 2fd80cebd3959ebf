target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/failure_text.h
  ${CMAKE_CURRENT_LIST_DIR}/failure_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/home_state.h
  ${CMAKE_CURRENT_LIST_DIR}/home_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_scaffold.h
  ${CMAKE_CURRENT_LIST_DIR}/page_scaffold.cpp
  ${CMAKE_CURRENT_LIST_DIR}/home_sidebar.h
  ${CMAKE_CURRENT_LIST_DIR}/home_sidebar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backup_cards.h
  ${CMAKE_CURRENT_LIST_DIR}/backup_cards.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backup_page.h
  ${CMAKE_CURRENT_LIST_DIR}/backup_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library_page.h
  ${CMAKE_CURRENT_LIST_DIR}/library_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/home_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/home_screen.cpp
)
