target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fs_error.h
  ${CMAKE_CURRENT_LIST_DIR}/text_utils.h
  ${CMAKE_CURRENT_LIST_DIR}/text_utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backup_types.h
  ${CMAKE_CURRENT_LIST_DIR}/sqlite_db.h
  ${CMAKE_CURRENT_LIST_DIR}/sqlite_db.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backup_service.h
  ${CMAKE_CURRENT_LIST_DIR}/backup_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/method_channel.h
  ${CMAKE_CURRENT_LIST_DIR}/method_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preferences.h
  ${CMAKE_CURRENT_LIST_DIR}/preferences.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock.h
  ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
)
