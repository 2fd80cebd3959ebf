target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/main.h
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_home.h
  ${CMAKE_CURRENT_LIST_DIR}/app_home.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme.h
  ${CMAKE_CURRENT_LIST_DIR}/theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locale_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/locale_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tarnwick_app.h
  ${CMAKE_CURRENT_LIST_DIR}/tarnwick_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snapshot.h
  ${CMAKE_CURRENT_LIST_DIR}/snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/probed_application.h
  ${CMAKE_CURRENT_LIST_DIR}/probed_application.cpp
)
