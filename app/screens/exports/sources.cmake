target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/report_export.h
  ${CMAKE_CURRENT_LIST_DIR}/report_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_exporter.h
  ${CMAKE_CURRENT_LIST_DIR}/report_exporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_export_run.h
  ${CMAKE_CURRENT_LIST_DIR}/table_export_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_capture.h
  ${CMAKE_CURRENT_LIST_DIR}/message_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dossier_thread.h
  ${CMAKE_CURRENT_LIST_DIR}/dossier_thread.cpp
)
