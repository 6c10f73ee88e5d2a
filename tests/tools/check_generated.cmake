# Runs a generator into the build dir and compares its output with the
# committed file: cmake -DPYTHON=... -DGENERATOR=... -DGENERATED=...
# -DCOMMITTED=... [-DARGUMENT=...] -P check_generated.cmake
get_filename_component(generated_dir "${GENERATED}" DIRECTORY)
file(MAKE_DIRECTORY "${generated_dir}")
execute_process(COMMAND "${PYTHON}" "${GENERATOR}" ${ARGUMENT}
  OUTPUT_FILE "${GENERATED}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed: ${status}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${COMMITTED}" "${GENERATED}"
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  execute_process(COMMAND diff -u "${COMMITTED}" "${GENERATED}")
  message(FATAL_ERROR "${COMMITTED} is not what ${GENERATOR} writes (${GENERATED}); "
    "regenerate it: python3 tools/gen_messages.py ${ARGUMENT} > ${COMMITTED}")
endif()
