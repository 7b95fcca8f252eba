# The include roots keep a library from naming a header of a library it does
# not link, but an include relative to the file itself ("../acquisition/x.h",
# "analysis/../acquisition/x.h") is found beside the source, past them. No
# source of a library's folder may climb out of it so.
#   cmake -DROOT=dir -DFOLDERS="a;b" -P check_relative_includes.cmake
set(found "")
foreach(folder ${FOLDERS})
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.[/\\\\]")
    foreach(line ${lines})
      file(RELATIVE_PATH shown ${ROOT} ${source})
      string(STRIP "${line}" line)
      string(APPEND found "  ${shown}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that climb out of their folder, past the include roots:\n${found}")
endif()
