# Builds every probe: the allowed ones must compile, the forbidden ones must
# fail for want of the header (not for any other reason).
set(failures "")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${ALLOWED}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  string(APPEND failures "the probes ${ALLOWED} should build but do not:\n${out}\n")
endif()
foreach(probe ${FORBIDDEN})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    string(APPEND failures "${probe} builds: its library reaches a header it does not depend on\n")
  elseif(NOT out MATCHES "No such file or directory|file not found")
    string(APPEND failures "${probe} fails for another reason than the missing header:\n${out}\n")
  endif()
endforeach()
# And no source climbs out of its folder past the include roots.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} "-DFOLDERS=${FOLDERS}"
                -P ${CMAKE_CURRENT_LIST_DIR}/check_relative_includes.cmake
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  string(APPEND failures "${out}\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
