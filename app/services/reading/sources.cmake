target_sources(LumaretEngine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/local_stamp.h
  ${CMAKE_CURRENT_LIST_DIR}/local_stamp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_time.h
  ${CMAKE_CURRENT_LIST_DIR}/local_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_data.h
  ${CMAKE_CURRENT_LIST_DIR}/backup_reader.h
  ${CMAKE_CURRENT_LIST_DIR}/backup_reader.cpp
)
