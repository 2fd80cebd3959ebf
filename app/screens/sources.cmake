target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/failure_text.h
  ${CMAKE_CURRENT_LIST_DIR}/failure_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_parts.h
  ${CMAKE_CURRENT_LIST_DIR}/dialog_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/password_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/password_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/restore_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/restore_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/home_workflow_host.h
  ${CMAKE_CURRENT_LIST_DIR}/home_workflows.h
  ${CMAKE_CURRENT_LIST_DIR}/home_workflows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/details.h
  ${CMAKE_CURRENT_LIST_DIR}/details.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.h
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
)
