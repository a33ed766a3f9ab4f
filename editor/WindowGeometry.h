// The editor window's geometry: the design canvas's aspect ratio and the size limits,
// shared by the editor, the full interface and the settings file.
#pragma once

#include <juce_core/juce_core.h>

// 746.5 / 534, the design canvas. The constrainer takes the double; every size
// computation uses its nearest float, 1.39794f (exactly 1.3979400396347046).
constexpr double editorAspectRatio = 746.5 / 534.0;
constexpr float editorAspectRatioFloat = (float) editorAspectRatio;

static_assert (editorAspectRatioFloat == 1.39794f);

constexpr int minEditorHeight = 250;
constexpr int maxEditorWidth = 1920;

// Derived from the ratio in float arithmetic and rounded when the module loads:
// 800 / ratio = 572.27 gives 572; 500 * ratio = 698.97 rounds to 699, halved with
// integer division to 349; 1920 / ratio = 1373.45 gives 1373.
inline const int defaultEditorHeight = juce::roundToInt (800.0f / editorAspectRatioFloat);
inline const int minEditorWidth = juce::roundToInt (500.0f * editorAspectRatioFloat) / 2;
inline const int maxEditorHeight = juce::roundToInt (1920.0f / editorAspectRatioFloat);
