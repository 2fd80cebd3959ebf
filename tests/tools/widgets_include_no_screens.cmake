# Fails when a file under app/widgets includes a header of app/screens: screens use widgets,
# widgets use the engine, never the other way. Run as: cmake -DAPP=<app folder> -P <this file>.
file(GLOB_RECURSE sources "${APP}/widgets/*.h" "${APP}/widgets/*.cpp")
set(offenders "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"screens/")
  if(lines)
    list(APPEND offenders "${source}: ${lines}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "widgets include screens:\n${text}")
endif()
