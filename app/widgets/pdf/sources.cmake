target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pdf_outline.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf_outline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_row.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf_row.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_pdf.h
  ${CMAKE_CURRENT_LIST_DIR}/table_pdf.cpp
)
