// One dynamic peaking band of the harmonic EQ, placed on a harmonic of the smoothed
// fundamental; the harmonic EQ owns four and runs them.
#pragma once

#include "dsp/EnvelopeFollower.h"
#include "dsp/FilterStage.h"

struct HarmonicBand
{
    FilterStage filter;
    FilterStage detectorFilter;
    EnvelopeFollower bandFollower;
    EnvelopeFollower inputFollower;
    bool enabled = true;
    float maxCutDb = -6.0f;
    float q = 4.0f;
    float thresholdDb = -10.0f;
    float ratio = 4.0f;
    float attackMs = 30.0f;
    float releaseMs = 30.0f;
    float frequency = 0.0f; // (index + 1) x f0 after the frequency clamp
    float gainDb = 0.0f;
    float bandLevelDb = -100.0f;
    float relativeLevelDb = -100.0f;
};
