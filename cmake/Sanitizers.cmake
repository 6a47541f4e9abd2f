# The test build runs everything under ASan and UBSan.
if(QV_SANITIZE)
  # No vptr check: the programs export their instrumented copies of libstdc++ templates
  # (shared_ptr's control block among them), which WebKit's JavaScript engine then calls on its
  # own objects, whose type information the check cannot see; it aborts the studio with a false
  # "invalid vptr" report as soon as a page script runs under automation.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()
if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QV_FUZZ needs clang (use the fuzz preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# qv_fuzz_target(name source... LIBS lib...): a libFuzzer binary.
function(qv_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QV_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # The fuzz smoke run builds this target alone: the fuzz binaries and the libraries they link.
  if(NOT TARGET qv_fuzz_targets)
    add_custom_target(qv_fuzz_targets)
  endif()
  add_dependencies(qv_fuzz_targets ${name})
endfunction()
