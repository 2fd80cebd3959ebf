# The typed accessors come from the key list at build time, so adding a key is a line in
# catalogue_keys.txt plus its text in each file of texts/.
set(LUMARET_L10N_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/l10n_generated)
add_custom_command(
  OUTPUT
    ${LUMARET_L10N_GENERATED}/l10n/catalogue_keys.h
    ${LUMARET_L10N_GENERATED}/l10n/app_localizations_accessors.inc
    ${LUMARET_L10N_GENERATED}/l10n/app_localizations_accessors.cpp
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/generate_l10n_accessors.py
          ${CMAKE_CURRENT_LIST_DIR}/catalogue_keys.txt ${LUMARET_L10N_GENERATED}/l10n
  DEPENDS
    ${PROJECT_SOURCE_DIR}/scripts/generate_l10n_accessors.py
    ${CMAKE_CURRENT_LIST_DIR}/catalogue_keys.txt
  COMMENT "Generating the catalogue accessors"
  VERBATIM)

target_sources(LumaretEngine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_keys.txt
  ${CMAKE_CURRENT_LIST_DIR}/message_format.h
  ${CMAKE_CURRENT_LIST_DIR}/message_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_texts.h
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations.h
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations_de.h
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations_de.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations_en.h
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations_en.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations_es.h
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations_es.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations_fr.h
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations_fr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations_it.h
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations_it.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations_pt.h
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations_pt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_tool_hints.h
  ${CMAKE_CURRENT_LIST_DIR}/qt_translations.h
  ${CMAKE_CURRENT_LIST_DIR}/qt_translations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texts/texts.qrc
  ${LUMARET_L10N_GENERATED}/l10n/catalogue_keys.h
  ${LUMARET_L10N_GENERATED}/l10n/app_localizations_accessors.inc
  ${LUMARET_L10N_GENERATED}/l10n/app_localizations_accessors.cpp
)
target_include_directories(LumaretEngine PUBLIC ${LUMARET_L10N_GENERATED})
target_link_libraries(LumaretEngine PRIVATE ICU::uc ICU::i18n)
