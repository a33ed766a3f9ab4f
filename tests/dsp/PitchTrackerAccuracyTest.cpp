// Accuracy of the pitch tracker on synthetic signals of exactly known pitch, fed straight into
// the tracker one hop at a time, and a long run that must keep the tracker's state usable.
#include "dsp/PitchTracker.h"

#include "PitchTrackerTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
using namespace pitch_test;

// Frames whose centre lies earlier than this are skipped, so the first 0.3 s of every signal is
// never scored and the tracker may settle there.
constexpr double warmUpSeconds = 0.3;

enum class Kind
{
    cleanTone,  // steady sines and sawtooths
    movingTone, // vibrato, glide and steps
    noisyTone,
    control // noise and silence: nothing may be reported
};

// One synthetic test signal together with its exact pitch over time; control signals leave the
// pitch curve empty.
struct SignalCase
{
    std::string name;
    Kind kind;
    std::vector<float> samples;
    FrequencyCurve truth;          // unused for controls
    // A frame is skipped when a step time t satisfies firstTime < t <= lastTime, so a change
    // exactly at the frame's first sample does not exclude it.
    std::vector<double> stepTimes; // pitch changes; frames spanning one are not scored
};

// Counts gathered over the scored frames of one signal; voiced and the cent counts are subsets of
// scored.
struct Score
{
    int scored = 0;
    int voiced = 0;
    int within50 = 0;
    int within10 = 0;
    int octaveErrors = 0;
    double worstCents = 0.0;

    // Percentage of scored frames, and 0 rather than a division by zero when nothing was scored.
    double share (int count) const { return scored > 0 ? 100.0 * count / scored : 0.0; }
};

// Feeds one signal to a fresh tracker one hop at a time and grades each newly analysed frame
// against the signal's pitch curve taken at the frame's centre.
Score scoreSignal (const SignalCase& signal, float sampleRate)
{
    PitchTracker tracker (makeProcessorConfig (sampleRate));
    // Twice the lag of the 50 Hz minimum plus one sample: 1921 samples at 48 kHz, 1765 at 44.1 kHz
    // and 1281 at 32 kHz.
    const int frameLength = 2 * (int) (sampleRate / 50.0f) + 1;
    // Ten milliseconds in samples: 480 at 48 kHz, 441 at 44.1 kHz and 320 at 32 kHz; trailing
    // samples that do not fill a hop are never fed.
    const int hop = (int) (sampleRate * 10.0f * 0.001f);
    Score score;

    // One hop per run, so every analysed frame ends at the run's last sample.
    for (size_t start = 0; start + (size_t) hop <= signal.samples.size(); start += (size_t) hop)
    {
        const auto framesBefore = tracker.getNumFramesAnalysed();
        tracker.processSamples (signal.samples.data() + start, hop);

        // A run that made no new frame, for example while the history is still shorter than a
        // frame, leaves the latest result unchanged, so it is not counted again.
        if (tracker.getNumFramesAnalysed() == framesBefore)
            continue;

        const auto lastSample = (double) (start + (size_t) hop - 1);
        const auto firstTime = (lastSample - frameLength + 1) / sampleRate;
        const auto lastTime = lastSample / sampleRate;
        // At 48 kHz the first run ends at sample 479 and centreTime is (479 - 960) / 48000, about
        // -10 ms, which falls inside the warm-up.
        const auto centreTime = (lastSample - (frameLength - 1) / 2.0) / sampleRate;

        if (centreTime < warmUpSeconds)
            continue;

        const bool spansStep = std::any_of (signal.stepTimes.begin(), signal.stepTimes.end(), [&] (double t)
                                            { return t > firstTime && t <= lastTime; });

        if (spansStep)
            continue;

        const auto reported = (double) tracker.getLatestResult().frequency;
        ++score.scored;

        // Unvoiced frames stay in scored, so share (voiced) is the share of frames for which any
        // pitch was reported.
        if (reported <= 0.0)
            continue;

        ++score.voiced;

        // For controls only the voiced count matters; truth is empty and must not be called.
        if (signal.kind == Kind::control)
            continue;

        // Reported pitches are the lower edges of 10-cent bins: centre the error on -5 cents.
        const auto cents = centsBetween (reported, signal.truth (centreTime));
        const auto error = std::abs (cents + 5.0);
        // Number of whole octaves the report is off by; 0 for every error smaller than 600 cents.
        const auto octaves = std::round (cents / 1200.0);

        score.worstCents = std::max (score.worstCents, std::abs (cents));
        score.within50 += error <= 50.0 ? 1 : 0;
        score.within10 += error <= 10.0 ? 1 : 0;
        // An octave error is a report within 50 cents of a nonzero multiple of 1200 cents, for
        // example about 1200 cents for a report one octave above the truth. worstCents is taken
        // from the raw cents, without the -5 cent centring.
        score.octaveErrors += (octaves != 0.0 && std::abs (cents - 1200.0 * octaves) <= 50.0) ? 1 : 0;
    }

    return score;
}

std::vector<SignalCase> makeCases (double rate)
{
    std::vector<SignalCase> cases;
    // Truncates toward zero, so a signal lasts at most the requested time.
    const auto samplesFor = [rate] (double seconds)
    { return (int) (seconds * rate); };
    // Steady pitches from 55 to 1900 Hz, all inside the 50 to 2000 Hz span used by the frame
    // length above.
    const double steadyFrequencies[] = { 55.0, 82.41, 110.0, 164.81, 220.0, 329.63, 440.0, 659.26, 880.0, 1318.51, 1900.0 };

    for (const auto waveform : { Waveform::sine, Waveform::sawtooth })
    {
        for (const auto f : steadyFrequencies)
        {
            const auto curve = [f] (double)
            { return f; };
            // The name shows the rounded pitch, for example "sawtooth 82 Hz" for 82.41 Hz.
            const auto name = std::string (waveform == Waveform::sine ? "sine " : "sawtooth ") + std::to_string ((int) std::lround (f)) + " Hz";
            cases.push_back ({ name, Kind::cleanTone, makeTone (waveform, curve, rate, samplesFor (1.0), 0.5), curve, {} });
        }
    }

    const FrequencyCurve vibrato = [] (double t)
    { return 220.0 * std::pow (2.0, std::sin (twoPi * 6.0 * t) / 12.0); };
    cases.push_back ({ "vibrato 220 Hz, 6 Hz +-1 st", Kind::movingTone, makeTone (Waveform::sawtooth, vibrato, rate, samplesFor (1.5), 0.5), vibrato, {} });

    const FrequencyCurve glide = [] (double t)
    { return 150.0 * std::pow (2.0, std::clamp ((t - warmUpSeconds) / 2.0, 0.0, 1.0)); };
    cases.push_back ({ "glide 150-300 Hz over 2 s", Kind::movingTone, makeTone (Waveform::sawtooth, glide, rate, samplesFor (2.3), 0.5), glide, {} });

    const std::vector<double> stepPitches { 196.0, 246.94, 220.0, 329.63, 164.81, 261.63 };
    const FrequencyCurve steps = [stepPitches] (double t)
    { return stepPitches[std::min<size_t> ((size_t) (t / 0.3), stepPitches.size() - 1)]; };
    cases.push_back ({ "steps every 0.3 s", Kind::movingTone, makeTone (Waveform::sawtooth, steps, rate, samplesFor (1.8), 0.5), steps, { 0.3, 0.6, 0.9, 1.2, 1.5 } });

    // Incremented after each use, so every noise signal within one call gets its own seed.
    std::uint32_t seed = 100;

    for (const auto f : { 110.0, 220.0, 440.0 })
    {
        const auto curve = [f] (double)
        { return f; };
        auto samples = makeTone (Waveform::sawtooth, curve, rate, samplesFor (1.0), 0.5);
        // Noise RMS one tenth of the tone's RMS is a power ratio of 100, which is where the 20 dB
        // comes from.
        const auto noise = makeWhiteNoise ((int) samples.size(), rmsOf (samples) / 10.0, seed++); // 20 dB SNR

        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] += noise[i];

        cases.push_back ({ "sawtooth " + std::to_string ((int) f) + " Hz, 20 dB SNR", Kind::noisyTone, samples, curve, {} });
    }

    cases.push_back ({ "white noise", Kind::control, makeWhiteNoise (samplesFor (1.0), 0.1, seed++), {}, {} });
    cases.push_back ({ "pink noise", Kind::control, makePinkNoise (samplesFor (1.0), 0.1, seed++), {}, {} });
    // Digital silence: the control with no signal at all.
    cases.push_back ({ "silence", Kind::control, std::vector<float> ((size_t) samplesFor (1.0), 0.0f), {}, {} });
    return cases;
}
} // namespace

TEST (PitchTrackerAccuracy, SyntheticSignalsOfKnownPitch)
{
    std::printf ("\n%-6s %-30s %6s %8s %8s %8s %7s %9s\n", "kHz", "signal", "frames", "voiced%", "<=50c%", "<=10c%", "octave", "worst c");

    // Cases are rebuilt for each rate because sample counts and frame geometry depend on it.
    for (const auto rate : { 44100.0f, 48000.0f, 32000.0f })
    {
        for (const auto& signal : makeCases (rate))
        {
            const auto score = scoreSignal (signal, rate);
            std::printf ("%-6.1f %-30s %6d %8.1f %8.1f %8.1f %7d %9.1f\n",
                         rate / 1000.0f,
                         signal.name.c_str(),
                         score.scored,
                         score.share (score.voiced),
                         score.share (score.within50),
                         score.share (score.within10),
                         score.octaveErrors,
                         score.worstCents);

            const auto where = signal.name + " at " + std::to_string ((int) rate) + " Hz";
            // A fatal check inside the loops: a signal with too few scored frames ends the test,
            // because its percentages would mean little.
            ASSERT_GT (score.scored, 40) << where;

            switch (signal.kind)
            {
                case Kind::cleanTone:
                case Kind::movingTone:
                    // Clean and moving tones allow at most 1 % of scored frames outside 50 cents
                    // and no octave errors; noisy tones allow 5 %.
                    EXPECT_GE (score.share (score.within50), 99.0) << where;
                    EXPECT_EQ (score.octaveErrors, 0) << where;
                    break;
                case Kind::noisyTone:
                    EXPECT_GE (score.share (score.within50), 95.0) << where;
                    break;
                case Kind::control:
                    // Any pitch reported for noise or silence fails the control.
                    EXPECT_EQ (score.voiced, 0) << where;
                    break;
            }
        }
    }
}

TEST (PitchTrackerAccuracy, LongRunOfToneSilenceAndNoiseStaysFiniteAndKeepsTracking)
{
    // 10^5 frames at an 8 kHz analysis rate (hop 80 samples) in cycles of 50 tone frames,
    // 30 silent ones and 30 of noise. Any score that ran away to infinity or NaN would show in
    // the confidence (the exponential of the best score); tracking each new tone to the end
    // shows the scores still mean something after the whole run.
    constexpr float rate = 8000.0f;
    // Ten milliseconds at 8 kHz, so each call below is exactly one hop.
    constexpr int hop = 80;
    // With 110 frames per cycle this is 909 whole cycles plus 10 frames of a last tone.
    constexpr std::int64_t totalFrames = 100000;
    // Block size 64.
    PitchTracker tracker (makeProcessorConfig (rate, 64));

    std::int64_t framesFed = 0;
    int cycle = 0;
    int tonesTracked = 0;
    int tonesPlayed = 0;
    std::vector<float> segment;

    // Feeds whole hops only and stops once totalFrames have been fed, even in the middle of a
    // segment. A failed ASSERT returns only from this lambda, so the loop below checks
    // HasFatalFailure.
    const auto feedFrames = [&] (const std::vector<float>& samples)
    {
        for (size_t start = 0; start + hop <= samples.size() && framesFed < totalFrames; start += hop)
        {
            tracker.processSamples (samples.data() + start, hop);
            ++framesFed;

            const auto latest = tracker.getLatestResult();
            ASSERT_TRUE (std::isfinite (latest.confidence)) << "frame " << framesFed;
            ASSERT_GE (latest.confidence, 0.0f) << "frame " << framesFed;
            ASSERT_LE (latest.confidence, 1.0f) << "frame " << framesFed;
            // Every result is either unvoiced or lies in [50, 2005) Hz.
            ASSERT_TRUE (latest.frequency == 0.0f || (latest.frequency >= 50.0f && latest.frequency < 2005.0f)) << "frame " << framesFed;
        }
    };

    while (framesFed < totalFrames)
    {
        // Pitches walk through 60 ... 1500 Hz in steps of 7 semitones, folded into the range.
        const auto semitones = (cycle * 7) % 56;
        const auto frequency = 60.0 * std::pow (2.0, semitones / 12.0);
        const auto waveform = cycle % 2 == 0 ? Waveform::sine : Waveform::sawtooth;

        feedFrames (makeTone (
            waveform, [frequency] (double)
            { return frequency; },
            rate,
            50 * hop,
            0.3));

        // Only tones that were fed in full are graded, so the 10-frame tone at the end of the run
        // counts for nothing and tonesPlayed ends at 909.
        if (framesFed < totalFrames)
        {
            ++tonesPlayed;
            const auto cents = centsBetween (tracker.getLatestResult().frequency, frequency);
            // Same centring on -5 cents as in the accuracy scoring, checked only on the result
            // after the tone's 50th frame.
            tonesTracked += std::abs (cents + 5.0) <= 50.0 ? 1 : 0;
        }

        feedFrames (std::vector<float> (30 * hop, 0.0f));
        // Noise alternates with the waveform and is seeded by the cycle number, so each noise
        // segment differs.
        feedFrames (cycle % 2 == 0 ? makeWhiteNoise (30 * hop, 0.2, (std::uint32_t) cycle)
                                   : makePinkNoise (30 * hop, 0.2, (std::uint32_t) cycle));
        ++cycle;

        if (HasFatalFailure())
            return;
    }

    EXPECT_EQ (framesFed, totalFrames);
    // Allows a handful of early hops that came before the ring held a full frame.
    EXPECT_GE (tracker.getNumFramesAnalysed(), totalFrames - 10);
    EXPECT_EQ (tonesTracked, tonesPlayed);
    // 909 tones are played in all, so this also confirms that the loop did not end early.
    EXPECT_GT (tonesPlayed, 900);
}
