# The peer runner of the CPU benchmark (bench/cpu/run.sh), built only where
# the z80ex library is installed.
find_path(Z80EX_INCLUDE_DIR z80ex/z80ex.h)
find_library(Z80EX_LIBRARY z80ex)
if(Z80EX_INCLUDE_DIR AND Z80EX_LIBRARY)
  add_executable(z80ex-cpm ${CMAKE_SOURCE_DIR}/bench/cpu/z80ex_cpm.cpp)
  target_include_directories(z80ex-cpm PRIVATE ${Z80EX_INCLUDE_DIR})
  target_link_libraries(z80ex-cpm PRIVATE ${Z80EX_LIBRARY})
else()
  message(STATUS "z80ex not found: the CPU benchmark peer is not built")
endif()
