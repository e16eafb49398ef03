# What the Windows build adds: the run-time libraries linked in, GoogleTest built from Debian's
# sources for the target, and every test program run under Wine as one test.

# qimw.exe, qim.exe and the DLLs need no run-time DLL of the compiler (libstdc++, winpthread)
# beside them.
add_link_options(-static)
# A DLL exports what its own code defines, never the run-time library linked into it.
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:LINKER:--exclude-libs,libgcc.a:libgcc_eh.a:libstdc++.a:libwinpthread.a:libmingwex.a:libmsvcrt.a>)
# The system's wide and ANSI calls are named explicitly; no UNICODE switch decides for us.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
# qimw.exe carries resources compiled from a resource script.
enable_language(RC)

if(QIM_BUILD_TESTS)
  set(QIM_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian: googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${QIM_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own code is not held to our warning flags.
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "")
  enable_testing()
  include(GoogleTest)
  # Starting Wine once per test case would cost more than the tests: each test program is one
  # test, run under the emulator the toolchain file names.
  function(gtest_discover_tests target)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "WINEDEBUG=-all" TIMEOUT 600)
  endfunction()
endif()

# The reliability suite starts programs with fork and mounts file systems; it has no Windows form.
list(REMOVE_ITEM QIM_PARTS reliability)
