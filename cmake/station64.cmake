# The 64-bit station build: stagemark64.dll, the library's own code over the forwarding
# layer, and its import libraries. Its tests need the 32-bit host and the stand-ins beside
# it, as one folder holds them on a station PC: the i686 toolchain makes those in a build of
# this source of its own. The win32 build makes this one, without tests, for the package.
add_subdirectory(host)
add_subdirectory(src)

include(CTest)
if(BUILD_TESTING)
  include(ExternalProject)
  set(STAGEMARK_HOST32_DIR ${CMAKE_BINARY_DIR}/host32)
  # With the 32-bit library and tool, as the package's folder holds them for both kinds of station.
  set(host32_files sl.dll dv.dll stagemark-host.exe stagemark-phone.exe stagemark.dll stagemark.exe)
  list(TRANSFORM host32_files PREPEND ${STAGEMARK_HOST32_DIR}/bin/ OUTPUT_VARIABLE host32_paths)
  ExternalProject_Add(host32
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${STAGEMARK_HOST32_DIR}
    CMAKE_ARGS -G Ninja -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DBUILD_TESTING=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target sl dv stagemark_host stagemark_phone stagemark
                  stagemark_tool
    INSTALL_COMMAND ${CMAKE_COMMAND} -E copy ${host32_paths} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    BUILD_BYPRODUCTS ${host32_paths}
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
  add_subdirectory(tests/station64)
endif()
