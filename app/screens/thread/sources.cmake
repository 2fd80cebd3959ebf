target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/convo_list.h
  ${CMAKE_CURRENT_LIST_DIR}/convo_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_input.h
  ${CMAKE_CURRENT_LIST_DIR}/thread_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_rules.h
  ${CMAKE_CURRENT_LIST_DIR}/thread_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_model.h
  ${CMAKE_CURRENT_LIST_DIR}/thread_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_layout.h
  ${CMAKE_CURRENT_LIST_DIR}/thread_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_list.h
  ${CMAKE_CURRENT_LIST_DIR}/thread_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_view.h
  ${CMAKE_CURRENT_LIST_DIR}/thread_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages_view.h
  ${CMAKE_CURRENT_LIST_DIR}/messages_view.cpp
)
