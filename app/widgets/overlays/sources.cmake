target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/export_progress.h
  ${CMAKE_CURRENT_LIST_DIR}/export_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modal_host.h
  ${CMAKE_CURRENT_LIST_DIR}/modal_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snack_bar_host.h
  ${CMAKE_CURRENT_LIST_DIR}/snack_bar_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cross_fade.h
  ${CMAKE_CURRENT_LIST_DIR}/cross_fade.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_parts.h
  ${CMAKE_CURRENT_LIST_DIR}/dialog_parts.cpp
)
