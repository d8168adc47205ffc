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
  set_target_properties(${target} PROPERTIES PELQUIN_FILE_BY_FILE ON)
  pelquin_warnings(${target})
endfunction()

# pelquin_unity(TARGET [FILES N]): compiles the target's C++ files N at a time (all of
# them by default) as unity files, each of which includes its files one after the other.
# What the files include alike (GoogleTest, nlohmann-json, the standard library) is then
# parsed and instantiated once a unity file, not once a file. CMake's own UNITY_BUILD
# names the files by absolute path, so a unity file would differ from one clone to the
# next and the compiler cache would never hit across clones; these name them from the
# top of the tree, which they put on the target's include path.
function(pelquin_unity target)
  cmake_parse_arguments(ARG "" "FILES" "" ${ARGN})
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(binaryDir ${target} BINARY_DIR)
  get_target_property(sources ${target} SOURCES)
  set(files)
  set(others)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}")
      list(APPEND files "${source}")
    else()
      list(APPEND others "${source}")
    endif()
  endforeach()
  list(LENGTH files count)
  if(count LESS 2)
    return()
  endif()
  if(NOT ARG_FILES)
    set(ARG_FILES ${count})
  endif()
  set(index 0)
  set(content "")
  set(generated)
  foreach(file IN LISTS files)
    cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE relative)
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR index "${index} + 1")
    math(EXPR rest "${index} % ${ARG_FILES}")
    if(rest EQUAL 0 OR index EQUAL count)
      list(LENGTH generated part)
      set(unity "${binaryDir}/unity/${target}_${part}.cpp")
      file(GENERATE OUTPUT "${unity}" CONTENT "${content}")
      list(APPEND generated "${unity}")
      set(content "")
    endif()
  endforeach()
  # The files leave the target (the unity files stand for them) rather than being marked
  # headers, which would mark them so for every target of the folder.
  set_property(TARGET ${target} PROPERTY SOURCES ${others} ${generated})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()

# pelquin_unity_everywhere(DIR...): pelquin_unity for every target of these folders and
# the folders below them, 8 files a unity file, but those marked PELQUIN_FILE_BY_FILE.
# A file's private names may be another file's of the same library: eight at a time, in
# their order, the files meet none, and a clash would fail these presets' build at once.
function(pelquin_unity_everywhere)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(byFile ${target} PELQUIN_FILE_BY_FILE)
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" AND NOT byFile)
        pelquin_unity(${target} FILES 8)
      endif()
    endforeach()
    get_property(below DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    if(below)
      pelquin_unity_everywhere(${below})
    endif()
  endforeach()
endfunction()
