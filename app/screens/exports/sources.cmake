target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pdf_outline.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf_outline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_progress.h
  ${CMAKE_CURRENT_LIST_DIR}/export_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_export.h
  ${CMAKE_CURRENT_LIST_DIR}/report_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_pdf.h
  ${CMAKE_CURRENT_LIST_DIR}/table_pdf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_exporter.h
  ${CMAKE_CURRENT_LIST_DIR}/report_exporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_capture.h
  ${CMAKE_CURRENT_LIST_DIR}/message_capture.cpp
)
