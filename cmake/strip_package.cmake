# Run by CPack on the staged tree before it packs it: strips the program as
# Debian's own packages are stripped (dh_strip), the notes of the compiler
# version included.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/voxen")
foreach(program ${programs})
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note
                          --strip-unneeded "${program}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not strip ${program}")
  endif()
endforeach()
if(NOT programs)
  message(FATAL_ERROR "no bin/voxen below ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
