# A plain configure of the project in a scratch folder, with Google Benchmark
# or FFTW hidden as if not installed (HIDE: benchmark, fftw or nothing). It
# must succeed, say in one line that the benchmarks are skipped (or, with both
# there, say nothing about them and set them up), and nothing else about them.
# Usage: cmake -DSOURCE_DIR=... -DSCRATCH=... -DHIDE=... -P configure.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/pkgconfig)
set(env "")
set(args "")
if(HIDE STREQUAL "benchmark")
  set(args -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
elseif(HIDE STREQUAL "fftw")
  # fftw3l is found through pkg-config: a search path holding every other
  # module that pkg-config knows hides it alone.
  find_program(PKG_CONFIG pkg-config REQUIRED)
  execute_process(COMMAND ${PKG_CONFIG} --variable pc_path pkg-config
    OUTPUT_VARIABLE pc_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(DEFINED ENV{PKG_CONFIG_PATH})
    set(pc_path "$ENV{PKG_CONFIG_PATH}:${pc_path}")
  endif()
  string(REPLACE ":" ";" pc_dirs "${pc_path}")
  foreach(dir ${pc_dirs})
    file(GLOB modules ${dir}/*.pc)
    foreach(m ${modules})
      get_filename_component(name ${m} NAME)
      if(NOT name MATCHES "^fftw3" AND NOT EXISTS ${SCRATCH}/pkgconfig/${name})
        file(CREATE_LINK ${m} ${SCRATCH}/pkgconfig/${name} SYMBOLIC)
      endif()
    endforeach()
  endforeach()
  set(env PKG_CONFIG_LIBDIR=${SCRATCH}/pkgconfig PKG_CONFIG_PATH=)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${env} ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH}/build ${args}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
set(all "${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${all}")
endif()

# Folder names are not what configure says about the libraries.
string(REPLACE "${SCRATCH}" "<scratch>" said "${all}")
string(REPLACE "${SOURCE_DIR}" "<source>" said "${said}")
string(REGEX MATCHALL "[^\n]*[Bb]enchmark[^\n]*|[^\n]*[Ff][Ff][Tt][Ww][^\n]*" mentions "${said}")
list(LENGTH mentions n)
if(HIDE STREQUAL "")
  if(n GREATER 0)
    message(FATAL_ERROR "with both libraries there, configure still talks of them:\n${mentions}")
  endif()
  if(NOT EXISTS ${SCRATCH}/build/benchmarks/CMakeFiles/numerics_bench.dir)
    message(FATAL_ERROR "with both libraries there, the benchmarks are not set up")
  endif()
else()
  if(NOT n EQUAL 1 OR NOT mentions MATCHES "^-- Benchmarks skipped: ")
    message(FATAL_ERROR "want one line saying the benchmarks are skipped, got ${n}:\n${mentions}")
  endif()
  if(EXISTS ${SCRATCH}/build/benchmarks/CMakeFiles/numerics_bench.dir)
    message(FATAL_ERROR "the benchmarks are set up without ${HIDE}")
  endif()
endif()
file(REMOVE_RECURSE ${SCRATCH})
