target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/report_data_model.h
  ${CMAKE_CURRENT_LIST_DIR}/report_data_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_convos.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_labels.h
  ${CMAKE_CURRENT_LIST_DIR}/report_labels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_loader.h
  ${CMAKE_CURRENT_LIST_DIR}/report_loader.cpp
)
