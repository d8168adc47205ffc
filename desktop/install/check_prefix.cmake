# First of the desktop install: refuses a prefix that the unit and the service file could
# not name, before anything is written.
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}")
  message(FATAL_ERROR "the desktop install needs an absolute prefix, not \"${CMAKE_INSTALL_PREFIX}\"")
endif()
# What a unit's and a service file's command lines would read as something else.
string(REGEX MATCH "[\"'$%\\\\\n\t]" unsafe "${CMAKE_INSTALL_PREFIX}")
if(NOT unsafe STREQUAL "")
  message(FATAL_ERROR "the desktop install cannot name a prefix holding ${unsafe} in a command line: \"${CMAKE_INSTALL_PREFIX}\"")
endif()
