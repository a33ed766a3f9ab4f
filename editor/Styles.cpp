/*
 * The resize corner draws nothing; all other drawing stays the framework's.
 */
#include "editor/Styles.h"

void Styles::drawCornerResizer (juce::Graphics&, int, int, bool, bool) {}
