target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/batch_capture.h
  ${CMAKE_CURRENT_LIST_DIR}/batch_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_automation.h
  ${CMAKE_CURRENT_LIST_DIR}/report_automation.cpp
)
