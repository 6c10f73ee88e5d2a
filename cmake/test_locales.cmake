# The locales the tests run the program under. Where the system lacks one,
# localedef makes it into the build directory at configure time, and the
# tests point the program there through LOCPATH (tests/support/run_voxen.h,
# locale_env). Without localedef or its sources the cases that need a missing
# locale are skipped.
set(VOXEN_LOCALE_DIR ${CMAKE_BINARY_DIR}/locales)
find_program(VOXEN_LOCALEDEF localedef)
if(VOXEN_LOCALEDEF)
  # name|source|charmap
  set(voxen_test_locales
    "ja_JP.UTF-8|ja_JP|UTF-8"
    "en_US.UTF-8|en_US|UTF-8"
    "de_DE.UTF-8|de_DE|UTF-8"
    "ja_JP.SJIS|ja_JP|SHIFT_JIS"
    "en_US.ISO-8859-1|en_US|ISO-8859-1")
  foreach(entry IN LISTS voxen_test_locales)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 source)
    list(GET parts 2 charmap)
    if(NOT EXISTS ${VOXEN_LOCALE_DIR}/${name}/LC_CTYPE)
      file(MAKE_DIRECTORY ${VOXEN_LOCALE_DIR})
      # Shift-JIS is not ASCII compatible: localedef says so and exits 1,
      # with the locale made.
      execute_process(COMMAND ${VOXEN_LOCALEDEF} --no-warnings=ascii -i ${source} -f ${charmap}
        ${VOXEN_LOCALE_DIR}/${name} RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
    endif()
  endforeach()
endif()
