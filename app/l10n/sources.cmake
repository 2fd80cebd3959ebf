target_sources(App PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/message_format.h
  ${CMAKE_CURRENT_LIST_DIR}/message_format.cpp
)
target_link_libraries(App PRIVATE ICU::uc ICU::i18n)
