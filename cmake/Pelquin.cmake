# Shared build helpers: warnings, the staging root's layout, test registration.

# The staging root mirrors a device's file system; everything runs from there.
set(PELQUIN_ROOT_LIB "usr/lib")
set(PELQUIN_ROOT_BIN "usr/bin")
set(PELQUIN_ROOT_DYLIBS "Library/MobileSubstrate/DynamicLibraries")
set(PELQUIN_ROOT_APP "Applications/PlayMusic.app")
set(PELQUIN_ROOT_SAMPLE "usr/share/pelquin/sample")  # the sample queue and its covers

# The desktop install (component "desktop", left out of the staging root's install),
# relative to the prefix that cmake --install is given.
set(PELQUIN_DESKTOP_BIN "bin")
set(PELQUIN_DESKTOP_LIB "lib/pelquin")  # the platform libraries, private to pelquinctl
set(PELQUIN_DESKTOP_MAN "share/man/man1")
set(PELQUIN_DESKTOP_COMPLETIONS "share/bash-completion/completions")
set(PELQUIN_DESKTOP_UNITS "lib/systemd/user")
set(PELQUIN_DESKTOP_BUS_SERVICES "share/dbus-1/services")

function(pelquin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wconversion -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast)
  if(PELQUIN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Run paths relative to where a binary is installed, so the staging root works
# wherever it is moved and nothing needs LD_LIBRARY_PATH.
function(pelquin_runpath target install_dir)
  file(RELATIVE_PATH rel "/${install_dir}" "/${PELQUIN_ROOT_LIB}")
  set_target_properties(${target} PROPERTIES
    INSTALL_RPATH "$ORIGIN/${rel}"
    BUILD_RPATH_USE_ORIGIN ON)
endfunction()

# A shared library of the platform stand-in, installed into usr/lib.
function(pelquin_platform_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  # Classes register when their library loads, as a framework's do: a program linking a
  # platform library must keep it even when it calls none of its functions by name
  # (Debian's linker drops such libraries by default).
  target_link_options(${target} INTERFACE "LINKER:--no-as-needed")
  # Nothing interposes the platform's own functions: calls inside one library bind
  # directly (and may inline) instead of going through its PLT.
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  pelquin_warnings(${target})
  pelquin_runpath(${target} ${PELQUIN_ROOT_LIB})
  install(TARGETS ${target} LIBRARY DESTINATION ${PELQUIN_ROOT_LIB})
endfunction()

# One GoogleTest executable, registered with CTest test by test.
# LABELS e.g. "e2e"; FIXTURES names CTest fixtures the tests require.
function(pelquin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;FIXTURES;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  pelquin_warnings(${name})
  set(props ENVIRONMENT "PELQUIN_STAGING_ROOT=${PELQUIN_STAGING_ROOT};${ARG_ENV}")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# One subsystem of the injected library: objects compiled for a shared module, against
# the platform's headers, with the service identifier compiled in.
function(pelquin_library_objects target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} OBJECT ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PUBLIC PELQUIN_SERVICE_ID="${PELQUIN_SERVICE_ID}")
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  # File by file in every preset: the unit tests link single objects of it (the
  # vocabulary without the messaging client), which a unity file would join.
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  pelquin_warnings(${target})
endfunction()
