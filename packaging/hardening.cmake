# Hardening as Debian builds its packages: fortified library calls (they need
# optimisation), stack protector, PIE, read-only relocations bound at start.
option(HIVE_HARDENING "Build with Debian's hardening flags" ON)
if(HIVE_HARDENING)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>" "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
