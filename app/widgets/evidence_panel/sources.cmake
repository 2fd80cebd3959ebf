target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pdf_paragraph.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf_paragraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evidence_pdf.h
  ${CMAKE_CURRENT_LIST_DIR}/evidence_pdf.cpp
)
