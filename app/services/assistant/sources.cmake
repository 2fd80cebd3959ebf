target_sources(LumaretEngine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cited_message.h
  ${CMAKE_CURRENT_LIST_DIR}/ai_history_entry.h
  ${CMAKE_CURRENT_LIST_DIR}/ai_history_json.h
  ${CMAKE_CURRENT_LIST_DIR}/ai_history_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ai_history.h
  ${CMAKE_CURRENT_LIST_DIR}/ai_history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assistant_masking.h
  ${CMAKE_CURRENT_LIST_DIR}/assistant_masking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assistant_stats.h
  ${CMAKE_CURRENT_LIST_DIR}/assistant_stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assistant_payload.h
  ${CMAKE_CURRENT_LIST_DIR}/assistant_payload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assistant_exchange.h
  ${CMAKE_CURRENT_LIST_DIR}/assistant_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assistant.h
  ${CMAKE_CURRENT_LIST_DIR}/assistant.cpp
)
