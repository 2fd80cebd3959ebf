target_sources(LumaretEngine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/media_files.h
  ${CMAKE_CURRENT_LIST_DIR}/media_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voice_audio.h
  ${CMAKE_CURRENT_LIST_DIR}/voice_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/openable_files.h
  ${CMAKE_CURRENT_LIST_DIR}/openable_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_player.h
  ${CMAKE_CURRENT_LIST_DIR}/audio_player.cpp
)
