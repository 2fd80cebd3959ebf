target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pdf_paragraph.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf_paragraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evidence_pdf.h
  ${CMAKE_CURRENT_LIST_DIR}/evidence_pdf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evidence_shot_queue.h
  ${CMAKE_CURRENT_LIST_DIR}/evidence_shot_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evidence_state.h
  ${CMAKE_CURRENT_LIST_DIR}/evidence_setup_view.h
  ${CMAKE_CURRENT_LIST_DIR}/evidence_setup_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evidence_review_view.h
  ${CMAKE_CURRENT_LIST_DIR}/evidence_review_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evidence_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/evidence_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evidence_build.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evidence_automation.cpp
)
