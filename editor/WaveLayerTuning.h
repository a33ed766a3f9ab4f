// How the frame update turns band cuts, band levels, Mix and pitch into the animation of
// one wave layer.
#pragma once

#include <array>

struct WaveLayerTuning
{
    int bandMask; // bit k set: band k (0 shelf, 1-4 harmonic bands) drives this layer
    float sizeAtZeroMix;
    float sizeAtFullMix;
    float morphBase;   // morph with no cut
    float morphPerCut; // per unit of cut energy
    float morphMax;
    float opacityBase;   // fill opacity with no cut
    float opacityPerCut; // per square root of cut energy
    float opacityMax;
    float overMixHueShiftDegrees; // at Mix 125
    float phaseSpeed;             // rotation factor; the sign is the direction
    float levelPulse;             // size pulse at full band level
};

// Layer 1's morph limit lies below its base on purpose: that layer keeps one shape.
inline constexpr std::array<WaveLayerTuning, 3> defaultWaveLayerTunings { {
    { 1, 0.68f, 1.14f, 1.06f, 0.4f, 1.67f, 0.33f, 0.31f, 0.51f, 10.0f, -0.55f, 0.08f },
    { 6, 0.72f, 1.16f, 1.5f, 1.0f, 0.65f, 0.16f, 0.78f, 0.76f, 22.0f, -0.76f, 0.08f },
    { 24, 0.74f, 1.18f, 0.46f, 0.49f, 1.96f, 0.09f, 0.22f, 0.75f, 32.0f, 0.98f, 0.08f },
} };
