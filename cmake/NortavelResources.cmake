# Embedded binary resources: the four fonts, compiled into the plug-in as the
# BinaryData namespace (resource names such as "RubikRegular_ttf").

set (NORTAVEL_FONT_FILES
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/Glory-ExtraBold.ttf"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/ProximaNova-Regular.otf"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/Rubik-Medium.ttf"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/Rubik-Regular.ttf")

juce_add_binary_data (NortavelRuvoBinaryData
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES ${NORTAVEL_FONT_FILES})

# JUCE's generator only depends on its list of inputs; make an edited font
# file regenerate the data as well.
set (nortavelBinaryDataDir "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_NortavelRuvoBinaryData/JuceLibraryCode")
add_custom_command (OUTPUT "${nortavelBinaryDataDir}/BinaryData1.cpp" APPEND DEPENDS ${NORTAVEL_FONT_FILES})

# Linked into the VST3 module, a shared object.
set_target_properties (NortavelRuvoBinaryData PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
nortavel_apply_sanitizer (NortavelRuvoBinaryData)

# Public, so the tests that link the shared code see BinaryData.h too.
target_link_libraries (NortavelRuvo PUBLIC NortavelRuvoBinaryData)
