// One narrow band of the resonance suppressor: its detector, its level and its cut.
#pragma once

#include "dsp/EnvelopeFollower.h"
#include "dsp/FilterStage.h"

struct ResonanceBand
{
    FilterStage filter;         // peaking cut applied to the audio
    FilterStage detectorFilter; // band-pass run on the detector signal
    EnvelopeFollower bandFollower;
    float frequency = 0.0f;
    float gainDb = 0.0f; // <= 0 in use
    float levelDb = -100.0f;
    float neighbourAverageDb = -100.0f;
};
