target_sources(LumaretEngine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/evidence_messages.h
  ${CMAKE_CURRENT_LIST_DIR}/evidence_source.h
  ${CMAKE_CURRENT_LIST_DIR}/evidence_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evidence_text.h
  ${CMAKE_CURRENT_LIST_DIR}/evidence_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evidence_selection.h
  ${CMAKE_CURRENT_LIST_DIR}/evidence_selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evidence_list.h
  ${CMAKE_CURRENT_LIST_DIR}/evidence_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evidence_pages.h
  ${CMAKE_CURRENT_LIST_DIR}/evidence_pages.cpp
)
