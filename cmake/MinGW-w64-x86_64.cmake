# Cross-compiles for 64-bit Windows with Debian's MinGW-w64. The -posix compilers
# use the winpthreads thread model that std::thread and JUCE's threads need.
# NORTAVEL_WINDOWS_LIBS_DIR names the prefix of the static MinGW libpng and libjpeg.

set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (nortavelMinGWTriple x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${nortavelMinGWTriple}-gcc-posix)
set (CMAKE_CXX_COMPILER ${nortavelMinGWTriple}-g++-posix)
set (CMAKE_RC_COMPILER ${nortavelMinGWTriple}-windres)

# try_compile projects read this file again; they must see the same prefix.
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NORTAVEL_WINDOWS_LIBS_DIR)

set (CMAKE_FIND_ROOT_PATH /usr/${nortavelMinGWTriple} ${NORTAVEL_WINDOWS_LIBS_DIR})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Debian's JUCEConfig.cmake lives outside the sysroot (pass -DJUCE_DIR= to it).
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# A host does not search the plug-in's folder for libstdc++-6.dll, libgcc_s_seh-1.dll
# or libwinpthread-1.dll, so the runtime is linked in and only system DLLs are imported.
set (nortavelStaticRuntime "-static -static-libgcc -static-libstdc++")
set (CMAKE_EXE_LINKER_FLAGS_INIT "${nortavelStaticRuntime}")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "${nortavelStaticRuntime}")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "${nortavelStaticRuntime}")

# The Release plug-in ships without symbols (the static runtime brings its debug info).
set (CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")
