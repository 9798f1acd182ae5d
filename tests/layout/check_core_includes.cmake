# Fails when a file of the portable core includes a header of the host computer (POSIX, SDL) or
# a header of the folders that hold the host's side (dos/, host/). The core must compile for
# any platform; what it needs of the host it reaches through an interface of its own.
#   cmake -DSOURCE_DIR=<checkout> -P check_core_includes.cmake
set(core_folders base driver fm inters video opl formats midi player report pc)
set(host_system_header "SDL[^>\"]*|termios\\.h|poll\\.h|signal\\.h|unistd\\.h|fcntl\\.h|dirent\\.h|sched\\.h|pthread\\.h|sys/[^>\"]*")
set(host_project_header "(dos|host)/[^>\"]*")

set(faults "")
foreach(folder IN LISTS core_folders)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.hpp"
       "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.cc" "${SOURCE_DIR}/${folder}/*.c")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "#[ \t]*include[ \t]*[<\"](${host_system_header})[>\"]"
         OR line MATCHES "#[ \t]*include[ \t]*\"(${host_project_header})\"")
        file(RELATIVE_PATH where "${SOURCE_DIR}" "${source}")
        string(STRIP "${line}" line)
        list(APPEND faults "${where}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " listing)
  message(FATAL_ERROR "The core includes host headers:\n  ${listing}")
endif()
message(STATUS "No core folder includes a host header.")
