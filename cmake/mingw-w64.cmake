# Cross build of the Windows product with MinGW-w64 g++ (posix threads, for std::thread and
# std::shared_mutex), statically linked so traxelon.exe needs only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# find_package(ZLIB) would otherwise pick the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# Boost and nlohmann/json are header-only and identical for both targets, but /usr/include as a
# whole must never reach the cross compiler (glibc headers would shadow the MinGW ones). A small
# folder of links to just those two trees goes on the system include path instead.
set(TX_MINGW_INCLUDE ${CMAKE_BINARY_DIR}/mingw-include)
file(MAKE_DIRECTORY ${TX_MINGW_INCLUDE})
foreach(tx_dir boost nlohmann)
  if(EXISTS /usr/include/${tx_dir} AND NOT EXISTS ${TX_MINGW_INCLUDE}/${tx_dir})
    file(CREATE_LINK /usr/include/${tx_dir} ${TX_MINGW_INCLUDE}/${tx_dir} SYMBOLIC)
  endif()
endforeach()
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${TX_MINGW_INCLUDE})
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${TX_MINGW_INCLUDE})
