target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/consent_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/consent_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answer_markup.h
  ${CMAKE_CURRENT_LIST_DIR}/answer_markup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answer_view.h
  ${CMAKE_CURRENT_LIST_DIR}/answer_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/citation_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/citation_dialog.cpp
)
