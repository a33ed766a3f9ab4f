# Windows (MinGW) builds: Debian's JUCE never compiles its bundled libpng and
# libjpeg, so juce_graphics links the static MinGW builds of both, as it links
# the system libraries on Linux. zlib must be the static libz.a as well: the
# plug-in DLL may import system DLLs only.

set (ZLIB_USE_STATIC_LIBS ON)
find_package (ZLIB REQUIRED)
find_package (PNG REQUIRED)
find_package (JPEG REQUIRED)

target_link_libraries (juce_graphics INTERFACE PNG::PNG JPEG::JPEG)
